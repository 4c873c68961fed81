#include "lcdd/ScreenRenderer.h"

#include "lcdd/LcdProcApi.h"
#include "lcdd/font/FontGlyphs.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lcdd {

namespace {

// A 5x8 picture drawn like a glyph, written as eight rows of five pixels ('#' lit).
struct IconPicture {
  int code;
  std::array<std::string_view, 8> rows;
};

// Pictures of LCDd's icons, in the font's 5x8 box. The filled block is drawn as the whole cell.
constexpr IconPicture kIcons[] = {
    {lcdproc::kIconHeartOpen,
     {".....", ".#.#.", "#.#.#", "#...#", "#...#", ".#.#.", "..#..", "....."}},
    {lcdproc::kIconHeartFilled,
     {".....", ".#.#.", "#####", "#####", "#####", ".###.", "..#..", "....."}},
    {lcdproc::kIconArrowUp,
     {"..#..", ".###.", "#.#.#", "..#..", "..#..", "..#..", "..#..", "....."}},
    {lcdproc::kIconArrowDown,
     {"..#..", "..#..", "..#..", "..#..", "#.#.#", ".###.", "..#..", "....."}},
    {lcdproc::kIconArrowLeft,
     {".....", "..#..", ".#...", "#####", ".#...", "..#..", ".....", "....."}},
    {lcdproc::kIconArrowRight,
     {".....", "..#..", "...#.", "#####", "...#.", "..#..", ".....", "....."}},
    {lcdproc::kIconCheckboxOff,
     {".....", "#####", "#...#", "#...#", "#...#", "#####", ".....", "....."}},
    {lcdproc::kIconCheckboxOn,
     {"....#", "###.#", "#.##.", "##.##", "#...#", "#####", ".....", "....."}},
    {lcdproc::kIconCheckboxGray,
     {".....", "#####", "#.#.#", "##.##", "#.#.#", "#####", ".....", "....."}},
    {lcdproc::kIconSelectorAtLeft,
     {"#....", "##...", "###..", "####.", "###..", "##...", "#....", "....."}},
    {lcdproc::kIconSelectorAtRight,
     {"....#", "...##", "..###", ".####", "..###", "...##", "....#", "....."}},
    {lcdproc::kIconEllipsis,
     {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#", "....."}},
    {lcdproc::kIconStop, {".....", "#####", "#####", "#####", "#####", "#####", ".....", "....."}},
    {lcdproc::kIconPause, {".....", "##.##", "##.##", "##.##", "##.##", "##.##", ".....", "....."}},
    {lcdproc::kIconPlay, {"#....", "##...", "###..", "####.", "###..", "##...", "#....", "....."}},
    {lcdproc::kIconPlayReverse,
     {"....#", "...##", "..###", ".####", "..###", "...##", "....#", "....."}},
    {lcdproc::kIconFastForward,
     {".....", "#.#..", "##.#.", "#####", "##.#.", "#.#..", ".....", "....."}},
    {lcdproc::kIconFastReverse,
     {".....", "..#.#", ".#.##", "#####", ".#.##", "..#.#", ".....", "....."}},
    {lcdproc::kIconNext, {".....", "#...#", "##..#", "###.#", "##..#", "#...#", ".....", "....."}},
    {lcdproc::kIconPrevious,
     {".....", "#...#", "#..##", "#.###", "#..##", "#...#", ".....", "....."}},
    {lcdproc::kIconRecord,
     {".....", ".###.", "#####", "#####", "#####", ".###.", ".....", "....."}},
};

FontGlyph columnsOf(const IconPicture& icon) {
  FontGlyph columns{};
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < kFontWidth; ++column)
      if (icon.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#')
        columns[static_cast<std::size_t>(column)] |= static_cast<std::uint8_t>(1u << row);
  return columns;
}

const IconPicture* findIcon(int code) {
  for (const IconPicture& icon : kIcons)
    if (icon.code == code) return &icon;
  return nullptr;
}

// Pixels lit of a bar FULL pixels long at PROMILLE of its length, to the nearest pixel. Full is
// at most INT_MAX cells of 16 pixels, so the product stays far inside 64 bits.
long long litLength(long long full, int promille) {
  return (full * std::clamp(promille, 0, 1000) + 500) / 1000;
}

// Whether a bar grows from its far end (a horizontal one from the right, a vertical one from the
// top): LCDd's negative bars, unless it asks for both directions.
bool growsBackwards(int options) {
  return (options & lcdproc::kBarNegative) != 0 && (options & lcdproc::kBarPositive) == 0;
}

}  // namespace

ScreenRenderer::ScreenRenderer(CellSize cell)
    : FCell(cell),
      FColumns(PixelFrame::kWidth / cell.width),
      FRows(PixelFrame::kHeight / cell.height),
      FLeft((PixelFrame::kWidth - FColumns * cell.width) / 2),
      FTop((PixelFrame::kHeight - FRows * cell.height) / 2),
      FPagedCells(cell.height == kFontHeight && FTop % 8 == 0) {
  if (!FPagedCells) return;
  const int glyphLeft = (FCell.width - kFontWidth) / 2;
  for (std::size_t code = 0; code < FCellColumns.size(); ++code)
    for (int i = 0; i < kFontWidth; ++i)
      FCellColumns[code][static_cast<std::size_t>(glyphLeft + i)] =
          kFontGlyphs[code][static_cast<std::size_t>(i)];
}

void ScreenRenderer::fillInGrid(const PixelBox& box, bool on) {
  const long long left = std::max<long long>(box.left, FLeft);
  const long long right = std::min<long long>(box.left + box.width, FLeft + FColumns * FCell.width);
  const long long top = std::max<long long>(box.top, FTop);
  const long long bottom = std::min<long long>(box.top + box.height, FTop + FRows * FCell.height);
  if (left >= right || top >= bottom) return;
  // Within the grid, and so within the glass: the values fit into int.
  FFrame.fill(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top), on);
}

void ScreenRenderer::clearCell(int x, int y) {
  FFrame.fill(cellLeft(x), cellTop(y), FCell.width, FCell.height, false);
}

// Draws Count columns of 8 pixels into cell (x, y): the glyph box centred across the cell and
// at its top.
void ScreenRenderer::drawColumns(int x, int y, const unsigned char* columns, int count) {
  const int left = cellLeft(x) + (FCell.width - kFontWidth) / 2;
  const int top = cellTop(y) + (FCell.height - kFontHeight) / 2;
  for (int i = 0; i < count; ++i) FFrame.orColumn(left + i, top, columns[i]);
}

void ScreenRenderer::drawGlyph(int x, int y, const FontGlyph& glyph) {
  clearCell(x, y);
  drawColumns(x, y, glyph.data(), kFontWidth);
}

void ScreenRenderer::character(int x, int y, unsigned char code) {
  if (!inGrid(x, y)) return;
  if (FPagedCells)
    FFrame.setColumnBytes(cellLeft(x), cellTop(y) / 8, FCellColumns[code].data(), FCell.width);
  else
    drawGlyph(x, y, kFontGlyphs[code]);
}

void ScreenRenderer::text(int x, int y, const char* text) {
  if (text == nullptr || y < 1 || y > FRows) return;
  for (; *text != '\0' && x <= FColumns; ++text, ++x)
    if (x >= 1) character(x, y, static_cast<unsigned char>(*text));
}

void ScreenRenderer::horizontalBar(int x, int y, int length, int promille, int options) {
  if (y < 1 || y > FRows || length <= 0) return;
  const long long full = static_cast<long long>(length) * FCell.width;
  const long long lit = litLength(full, promille);
  const long long left = pixelLeft(x);
  // One pixel row free above and below, so that bars on neighbouring rows stay apart.
  fillInGrid(
      {growsBackwards(options) ? left + full - lit : left, pixelTop(y) + 1, lit, FCell.height - 2},
      true);
}

void ScreenRenderer::verticalBar(int x, int y, int length, int promille, int options) {
  if (x < 1 || x > FColumns || length <= 0) return;
  const long long full = static_cast<long long>(length) * FCell.height;
  const long long lit = litLength(full, promille);
  const long long bottom = pixelTop(y) + FCell.height;  // one past the bar's lowest row
  // One pixel column free on either side.
  fillInGrid({pixelLeft(x) + 1, growsBackwards(options) ? bottom - full : bottom - lit,
              FCell.width - 2, lit},
             true);
}

void ScreenRenderer::bigNumber(int x, int digit) {
  if (digit < 0 || digit > 10) return;
  const long long top = FTop;
  const long long height = FRows * FCell.height;
  if (digit == 10) {
    const long long left = pixelLeft(x);
    fillInGrid({left, top, FCell.width, height}, false);
    const long long dot = std::max(2, FCell.width - 2);
    const long long dotLeft = left + (FCell.width - dot) / 2;
    fillInGrid({dotLeft, top + height / 3 - dot / 2, dot, dot}, true);
    fillInGrid({dotLeft, top + 2 * height / 3 - dot / 2, dot, dot}, true);
    return;
  }
  // Seven segments: a top, b upper right, c lower right, d bottom, e lower left, f upper left,
  // g middle. Bit n of a digit's code is segment a + n.
  static constexpr std::array<unsigned char, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                              0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const long long cellsLeft = pixelLeft(x);
  fillInGrid({cellsLeft, top, 3 * FCell.width, height}, false);
  const long long left = cellsLeft + 1;
  const long long width = 3 * FCell.width - 3;  // a free column on the left and two on the right
  const long long stroke = std::max(2LL, width / 5);
  const long long segmentTop = top + 2;
  const long long segmentHeight = height - 4;
  const long long middle = segmentTop + (segmentHeight - stroke) / 2;
  const long long bottom = segmentTop + segmentHeight - stroke;
  const long long right = left + width - stroke;
  const unsigned char segments = kSegments[static_cast<std::size_t>(digit)];
  const auto on = [&](int segment) { return (segments >> segment & 1) != 0; };
  if (on(0)) fillInGrid({left, segmentTop, width, stroke}, true);
  if (on(1)) fillInGrid({right, segmentTop, stroke, middle + stroke - segmentTop}, true);
  if (on(2)) fillInGrid({right, middle, stroke, bottom + stroke - middle}, true);
  if (on(3)) fillInGrid({left, bottom, width, stroke}, true);
  if (on(4)) fillInGrid({left, middle, stroke, bottom + stroke - middle}, true);
  if (on(5)) fillInGrid({left, segmentTop, stroke, middle + stroke - segmentTop}, true);
  if (on(6)) fillInGrid({left, middle, width, stroke}, true);
}

bool ScreenRenderer::hasIcon(int code) {
  return code == lcdproc::kIconBlockFilled || findIcon(code) != nullptr;
}

bool ScreenRenderer::icon(int x, int y, int code) {
  if (code == lcdproc::kIconBlockFilled) {
    if (inGrid(x, y)) FFrame.fill(cellLeft(x), cellTop(y), FCell.width, FCell.height, true);
    return true;
  }
  const IconPicture* picture = findIcon(code);
  if (picture == nullptr) return false;
  if (inGrid(x, y)) drawGlyph(x, y, columnsOf(*picture));
  return true;
}

void ScreenRenderer::heartbeat(int state) {
  if (state != lcdproc::kHeartbeatOn) return;
  // LCDd draws about eight frames a second: the heart beats once a second.
  const bool filled = FHeartbeatTimer < 4;
  FHeartbeatTimer = (FHeartbeatTimer + 1) % 8;
  icon(FColumns, 1, filled ? lcdproc::kIconHeartFilled : lcdproc::kIconHeartOpen);
}

}  // namespace lcdd
