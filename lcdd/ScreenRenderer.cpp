#include "ScreenRenderer.h"

#include "FontGlyphs.h"
#include "LcdProcApi.h"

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

// Pixels lit of a bar FULL pixels long at PROMILLE of its length, to the nearest pixel.
int litLength(int full, int promille) {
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
      FTop((PixelFrame::kHeight - FRows * cell.height) / 2) {}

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

void ScreenRenderer::character(int x, int y, unsigned char code) {
  if (x < 1 || x > FColumns || y < 1 || y > FRows) return;
  clearCell(x, y);
  drawColumns(x, y, kFontGlyphs[code].data(), kFontWidth);
}

void ScreenRenderer::text(int x, int y, const char* text) {
  if (text == nullptr || y < 1 || y > FRows) return;
  for (; *text != '\0' && x <= FColumns; ++text, ++x)
    if (x >= 1) character(x, y, static_cast<unsigned char>(*text));
}

void ScreenRenderer::horizontalBar(int x, int y, int length, int promille, int options) {
  if (y < 1 || y > FRows || length <= 0) return;
  const int full = length * FCell.width;
  const int lit = litLength(full, promille);
  const int left = cellLeft(x);
  // One pixel row free above and below, so that bars on neighbouring rows stay apart.
  const int top = cellTop(y) + 1;
  const int height = FCell.height - 2;
  FFrame.fill(growsBackwards(options) ? left + full - lit : left, top, lit, height, true);
}

void ScreenRenderer::verticalBar(int x, int y, int length, int promille, int options) {
  if (x < 1 || x > FColumns || length <= 0) return;
  const int full = length * FCell.height;
  const int lit = litLength(full, promille);
  const int bottom = cellTop(y) + FCell.height;  // one past the bar's lowest row
  // One pixel column free on either side.
  const int left = cellLeft(x) + 1;
  const int width = FCell.width - 2;
  FFrame.fill(left, growsBackwards(options) ? bottom - full : bottom - lit, width, lit, true);
}

void ScreenRenderer::bigNumber(int x, int digit) {
  if (digit < 0 || digit > 10) return;
  const int top = cellTop(1);
  const int height = FRows * FCell.height;
  if (digit == 10) {
    const int left = cellLeft(x);
    FFrame.fill(left, top, FCell.width, height, false);
    const int dot = std::max(2, FCell.width - 2);
    const int dotLeft = left + (FCell.width - dot) / 2;
    FFrame.fill(dotLeft, top + height / 3 - dot / 2, dot, dot, true);
    FFrame.fill(dotLeft, top + 2 * height / 3 - dot / 2, dot, dot, true);
    return;
  }
  // Seven segments: a top, b upper right, c lower right, d bottom, e lower left, f upper left,
  // g middle. Bit n of a digit's code is segment a + n.
  static constexpr std::array<unsigned char, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                              0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const int cellsLeft = cellLeft(x);
  FFrame.fill(cellsLeft, top, 3 * FCell.width, height, false);
  const int left = cellsLeft + 1;
  const int width = 3 * FCell.width - 3;  // a free column on the left and two on the right
  const int stroke = std::max(2, width / 5);
  const int segmentTop = top + 2;
  const int segmentHeight = height - 4;
  const int middle = segmentTop + (segmentHeight - stroke) / 2;
  const int bottom = segmentTop + segmentHeight - stroke;
  const int right = left + width - stroke;
  const unsigned char segments = kSegments[static_cast<std::size_t>(digit)];
  const auto on = [&](int segment) { return (segments >> segment & 1) != 0; };
  if (on(0)) FFrame.fill(left, segmentTop, width, stroke, true);
  if (on(1)) FFrame.fill(right, segmentTop, stroke, middle + stroke - segmentTop, true);
  if (on(2)) FFrame.fill(right, middle, stroke, bottom + stroke - middle, true);
  if (on(3)) FFrame.fill(left, bottom, width, stroke, true);
  if (on(4)) FFrame.fill(left, middle, stroke, bottom + stroke - middle, true);
  if (on(5)) FFrame.fill(left, segmentTop, stroke, middle + stroke - segmentTop, true);
  if (on(6)) FFrame.fill(left, middle, width, stroke, true);
}

bool ScreenRenderer::icon(int x, int y, int code) {
  if (code == lcdproc::kIconBlockFilled) {
    if (x >= 1 && x <= FColumns && y >= 1 && y <= FRows)
      FFrame.fill(cellLeft(x), cellTop(y), FCell.width, FCell.height, true);
    return true;
  }
  const IconPicture* picture = findIcon(code);
  if (picture == nullptr) return false;
  if (x < 1 || x > FColumns || y < 1 || y > FRows) return true;
  clearCell(x, y);
  const FontGlyph columns = columnsOf(*picture);
  drawColumns(x, y, columns.data(), kFontWidth);
  return true;
}

void ScreenRenderer::heartbeat(int state) {
  if (state != lcdproc::kHeartbeatOn) return;
  // LCDd draws about eight frames a second: the heart beats once a second.
  const bool filled = (FHeartbeatTimer++ & 4) == 0;
  icon(FColumns, 1, filled ? lcdproc::kIconHeartFilled : lcdproc::kIconHeartOpen);
}

}  // namespace lcdd
