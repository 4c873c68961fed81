// The pictures that the module draws for LCDd: glyphs from the converted font in the right cells,
// bars filled to the right length in the right direction, big digits, icons and the heartbeat.

#include "lcdd/LcdProcApi.h"
#include "lcdd/ScreenRenderer.h"
#include "lcdd/font/FontGlyphs.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lcdd::CellSize;
using lcdd::PixelFrame;
using lcdd::ScreenRenderer;

// The lit pixels of a rectangle, as rows of '#' and '.'.
std::string Picture(const PixelFrame& frame, int left, int top, int width, int height) {
  std::string rows;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) rows += frame.lit(x, y) ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

// Ors the font's glyph for Code into Frame, the glyph's box with its top-left pixel at (Left,
// Top): read from the glyph table itself, not drawn by the renderer.
void PlaceGlyph(PixelFrame& frame, int left, int top, unsigned char code) {
  const lcdd::FontGlyph& glyph = lcdd::kFontGlyphs[code];
  for (int column = 0; column < lcdd::kFontWidth; ++column)
    for (int row = 0; row < lcdd::kFontHeight; ++row)
      if (glyph[static_cast<std::size_t>(column)] >> row & 1)
        frame.set(left + column, top + row, true);
}

// The glyphs of Text side by side, Pitch pixels apart, the first one's box at (Left, Top).
PixelFrame GlyphRow(int left, int top, int pitch, std::string_view text) {
  PixelFrame frame;
  for (std::size_t i = 0; i < text.size(); ++i)
    PlaceGlyph(frame, left + static_cast<int>(i) * pitch, top, static_cast<unsigned char>(text[i]));
  return frame;
}

int LitCount(const PixelFrame& frame) {
  int count = 0;
  for (int y = 0; y < PixelFrame::kHeight; ++y)
    for (int x = 0; x < PixelFrame::kWidth; ++x) count += frame.lit(x, y);
  return count;
}

// The font's 'A' (misc-fixed 5x8, rows 00 60 90 90 F0 90 90 00), written out by hand: a
// converter that swapped rows and columns, or read the bits from the wrong end, fails here.
TEST(FontGlyphsTest, CapitalAIsTheFontsBitmap) {
  ScreenRenderer renderer({6, 8});
  renderer.character(1, 1, 'A');
  EXPECT_EQ(Picture(renderer.frame(), 0 + 1, 0, 6, 8),
            "......\n"
            ".##...\n"
            "#..#..\n"
            "#..#..\n"
            "####..\n"
            "#..#..\n"
            "#..#..\n"
            "......\n");
}

TEST(FontGlyphsTest, PrintableAsciiAndLatin1HaveGlyphsOfTheirOwn) {
  std::set<lcdd::FontGlyph> distinct;
  for (int code = 0x21; code <= 0x7E; ++code) {
    EXPECT_TRUE(lcdd::kFontHas[static_cast<std::size_t>(code)]) << code;
    distinct.insert(lcdd::kFontGlyphs[static_cast<std::size_t>(code)]);
  }
  EXPECT_EQ(distinct.size(), 0x7E - 0x21 + 1u) << "two printable ASCII characters look the same";
  for (int code : {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xE9, 0xF6, 0xFC}) {  // ÄÖÜßäéöü
    EXPECT_TRUE(lcdd::kFontHas[static_cast<std::size_t>(code)]) << code;
    EXPECT_EQ(distinct.count(lcdd::kFontGlyphs[static_cast<std::size_t>(code)]), 0u) << code;
  }
}

struct CellCase {
  const char* name;
  CellSize cell;
  int columns, rows;
  int x, y;       // cell, from 1
  int left, top;  // its top-left pixel
};

class CellPlacementTest : public ::testing::TestWithParam<CellCase> {};

// A character lands in its cell and nowhere else, for the default cells (on the controller's
// pages) and for cells that straddle pages.
TEST_P(CellPlacementTest, CharacterLandsInItsCell) {
  const CellCase& c = GetParam();
  ScreenRenderer renderer(c.cell);
  EXPECT_EQ(renderer.columns(), c.columns);
  EXPECT_EQ(renderer.rows(), c.rows);
  renderer.character(c.x, c.y, static_cast<unsigned char>(0xE9));  // é
  const lcdd::FontGlyph& glyph = lcdd::kFontGlyphs[0xE9];
  const int glyphLeft = c.left + (c.cell.width - lcdd::kFontWidth) / 2;
  const int glyphTop = c.top + (c.cell.height - lcdd::kFontHeight) / 2;
  for (int y = 0; y < PixelFrame::kHeight; ++y) {
    for (int x = 0; x < PixelFrame::kWidth; ++x) {
      const int column = x - glyphLeft;
      const int row = y - glyphTop;
      const bool expected = column >= 0 && column < lcdd::kFontWidth && row >= 0 && row < 8 &&
                            (glyph[static_cast<std::size_t>(column)] >> row & 1) != 0;
      ASSERT_EQ(renderer.frame().lit(x, y), expected) << "pixel " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CellPlacementTest,
    ::testing::Values(CellCase{"TopLeft6x8", {6, 8}, 21, 8, 1, 1, 1, 0},
                      CellCase{"BottomRight6x8", {6, 8}, 21, 8, 21, 8, 121, 56},
                      CellCase{"Middle8x10", {8, 10}, 16, 6, 5, 3, 32, 22},
                      CellCase{"BottomRight7x9", {7, 9}, 18, 7, 18, 7, 120, 54}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenRendererTest, TextIsClippedAtTheGridsEdgesAndReplacesWhatWasThere) {
  ScreenRenderer renderer({6, 8});
  renderer.text(1, 2, "########################");  // longer than the row
  const PixelFrame full = renderer.frame();
  // Cells of 6x8 from pixel (1, 0): row 2 at pixel row 8, the glyph at the left of its cell. '#'
  // lights the glyph box's first and last column.
  EXPECT_EQ(Picture(full, 0, 8, 128, 8),
            Picture(GlyphRow(1, 8, 6, std::string(21, '#')), 0, 8, 128, 8));
  renderer.text(20, 2, "  and more");
  PixelFrame expected = GlyphRow(1, 8, 6, "###################");
  EXPECT_EQ(renderer.frame(), expected);
  // Nothing left of the row or off the grid draws: no wrap into the next row, no stray pixels.
  renderer.text(-3, 3, "abcdX");
  PlaceGlyph(expected, 1, 16, 'X');
  renderer.text(1, 9, "hidden");
  renderer.text(1, 0, "hidden");
  EXPECT_EQ(renderer.frame(), expected);
  EXPECT_NE(full, expected);
}

struct TextCase {
  const char* name;
  CellSize cell;
  int x, y;
  const char* text;
  const char* shown;               // the characters that the grid shows, from the first cell in it
  int glyphLeft, glyphTop, pitch;  // the first shown glyph's box, and the step to the next
};

class TextTest : public ::testing::TestWithParam<TextCase> {};

// A string shows the font's glyphs, whole, in every cell of the grid that it reaches, up to the
// last column; the expected picture comes from the glyph table. The glyphs of '@', '#', '$',
// '+', 'Y', 'm' and 'w' light the glyph box's last column, which most glyphs leave blank.
TEST_P(TextTest, ShowsTheFontsGlyphsInTheCellsOfTheGrid) {
  const TextCase& c = GetParam();
  ScreenRenderer renderer(c.cell);
  renderer.text(c.x, c.y, c.text);
  EXPECT_EQ(Picture(renderer.frame(), 0, 0, 128, 64),
            Picture(GlyphRow(c.glyphLeft, c.glyphTop, c.pitch, c.shown), 0, 0, 128, 64));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextTest,
    ::testing::Values(
        TextCase{"FillsTheRowToItsLastColumn",
                 {6, 8},
                 1,
                 3,
                 "@#$+Ymw@#$+Ymw@#$+Ymw-cut",
                 "@#$+Ymw@#$+Ymw@#$+Ymw",
                 1,
                 16,
                 6},
        TextCase{"CutAtTheRightEdge", {6, 8}, 19, 8, "Ymw@", "Ymw", 109, 56, 6},
        TextCase{"CutAtTheLeftEdge", {6, 8}, -1, 1, "ab@#Y", "@#Y", 1, 0, 6},
        // 16 columns of 8x10 from pixel (0, 2): the glyph one pixel in from the cell's left and
        // top.
        TextCase{"WideCellsCutAtTheRightEdge", {8, 10}, 14, 6, "m#w@", "m#w", 105, 53, 8},
        // 25 columns of 5x8 from pixel (1, 0): the glyph fills its cell's width.
        TextCase{"NarrowCellsCutAtTheRightEdge", {5, 8}, 23, 4, "w@#$", "w@#", 111, 24, 5},
        TextCase{"FarLeft", {6, 8}, INT_MIN, 2, "@#$", "", 0, 0, 6},
        TextCase{"FarRight", {6, 8}, INT_MAX, 2, "@#$", "", 0, 0, 6},
        TextCase{"WrapsNotRoundIntoTheGrid", {6, 8}, 715827883, 2, "@#$", "", 0, 0, 6},
        TextCase{"RowAbove", {6, 8}, 1, INT_MIN, "@#$", "", 0, 0, 6},
        TextCase{"RowBelow", {6, 8}, 1, INT_MAX, "@#$", "", 0, 0, 6}),
    [](const auto& info) { return std::string(info.param.name); });

struct BarCase {
  const char* name;
  bool vertical;
  int x, y, length, promille, options;
  int left, top, width, height;  // the lit rectangle
  CellSize cell = {6, 8};
};

class BarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarTest, LightsItsShareOfTheBar) {
  const BarCase& c = GetParam();
  ScreenRenderer renderer(c.cell);
  if (c.vertical)
    renderer.verticalBar(c.x, c.y, c.length, c.promille, c.options);
  else
    renderer.horizontalBar(c.x, c.y, c.length, c.promille, c.options);
  PixelFrame expected;
  expected.fill(c.left, c.top, c.width, c.height, true);
  EXPECT_EQ(Picture(renderer.frame(), 0, 0, 128, 64), Picture(expected, 0, 0, 128, 64));
}

INSTANTIATE_TEST_SUITE_P(
    Bars, BarTest,
    ::testing::Values(
        // Cell (3, 4) starts at pixel (13, 24); a bar leaves the cell's first and last row free.
        BarCase{"HalfOfTenCells", false, 3, 4, 10, 500, lcdproc::kBarPositive, 13, 25, 30, 6},
        BarCase{"Full", false, 3, 4, 10, 1000, lcdproc::kBarPositive, 13, 25, 60, 6},
        BarCase{"OverFullIsFull", false, 3, 4, 2, 1500, lcdproc::kBarPositive, 13, 25, 12, 6},
        BarCase{"Empty", false, 3, 4, 10, 0, lcdproc::kBarPositive, 0, 0, 0, 0},
        BarCase{"NegativeGrowsLeft", false, 3, 4, 10, 250, lcdproc::kBarNegative, 58, 25, 15, 6},
        // The grid ends at pixel 126: glass column 127 is not the grid's.
        BarCase{"ClippedAtTheRightEdge", false, 20, 1, 5, 1000, 0, 115, 1, 12, 6},
        // To the nearest pixel: 6 * 0.917 = 5.502 pixels light 6, 6 * 0.58 = 3.48 light 3,
        // 12 * 0.71 = 8.52 light 9.
        BarCase{"RoundsUp", false, 3, 4, 1, 917, lcdproc::kBarPositive, 13, 25, 6, 6},
        BarCase{"RoundsDown", false, 3, 4, 1, 580, lcdproc::kBarPositive, 13, 25, 3, 6},
        BarCase{"NegativeRounds", false, 3, 4, 2, 710, lcdproc::kBarNegative, 16, 25, 9, 6},
        // Cells -1 and 0 lie left of the grid: the bar's part in cells 1 and 2 lights.
        BarCase{"StartsLeftOfTheGrid", false, -1, 1, 4, 1000, 0, 1, 1, 12, 6},
        // Lengths and shares far beyond the grid, as LCDd passes them for a client's bar:
        // clamped share, the lit part clipped at the grid's right edge.
        BarCase{"LongestFillsToTheGridsEdge", false, 3, 4, INT_MAX, 1000, 0, 13, 25, 114, 6},
        BarCase{"LongestHalfFillsToTheGridsEdge", false, 3, 4, INT_MAX, 500, 0, 13, 25, 114, 6},
        BarCase{"LengthOfWrappingPixels", false, 3, 4, 715827883, 1000, 0, 13, 25, 114, 6},
        BarCase{"ShareAboveFullIsFull", false, 3, 4, 2, INT_MAX, 0, 13, 25, 12, 6},
        BarCase{"ShareBelowEmptyIsEmpty", false, 3, 4, 2, INT_MIN, 0, 0, 0, 0, 0},
        BarCase{"LongestNegativeLightsOnlyBeyondTheGrid", false, 3, 4, INT_MAX, 1,
                lcdproc::kBarNegative, 0, 0, 0, 0},
        BarCase{"NegativeLength", false, 3, 4, -5, 1000, 0, 0, 0, 0, 0},
        BarCase{"ShortestLength", false, 3, 4, INT_MIN, 1000, 0, 0, 0, 0, 0},
        BarCase{"FarRightWrapsNotRoundIntoTheGrid", false, 715827883, 2, 60, 1000, 0, 0, 0, 0, 0},
        BarCase{"FarLeft", false, INT_MIN, 2, INT_MAX, 1000, 0, 0, 0, 0, 0},
        BarCase{"RowOutsideTheGrid", false, 1, 9, 4, 1000, 0, 0, 0, 0, 0},
        // Cell (2, 5) ends at row 39; the bar grows upwards over 4 cells (32 rows), a column free
        // on either side.
        BarCase{"VerticalQuarter", true, 2, 5, 4, 250, lcdproc::kBarPositive, 8, 32, 4, 8},
        BarCase{"VerticalFull", true, 2, 5, 4, 1000, lcdproc::kBarPositive, 8, 8, 4, 32},
        BarCase{"VerticalNegativeHangsDown", true, 2, 5, 4, 500, lcdproc::kBarNegative, 8, 8, 4,
                16},
        // 8 * 0.19 = 1.52 rows light 2.
        BarCase{"VerticalRounds", true, 2, 5, 1, 190, lcdproc::kBarPositive, 8, 38, 4, 2},
        // 6 rows of 8x10 cells from pixel row 2, rows 62 and 63 outside the grid: a bar standing
        // on row 7 (rows 62..71) over 3 cells lights rows 42..61; one over 5 cells from row 3
        // (up from row 31) lights up to the grid's top row, 2.
        BarCase{"VerticalStandsBelowTheGrid", true, 2, 7, 3, 1000, 0, 9, 42, 6, 20, {8, 10}},
        BarCase{"VerticalReachesAboveTheGrid", true, 2, 3, 5, 1000, 0, 9, 2, 6, 30, {8, 10}},
        BarCase{"VerticalLongestFillsTheColumn", true, 2, 8, INT_MAX, 1000, 0, 8, 0, 4, 64},
        BarCase{"VerticalNegativeLongestFillsTheColumn", true, 2, 8, INT_MAX, 1000,
                lcdproc::kBarNegative, 8, 0, 4, 64},
        BarCase{"VerticalNegativeLongestHalfLightsOnlyAboveTheGrid", true, 2, 8, INT_MAX, 500,
                lcdproc::kBarNegative, 0, 0, 0, 0},
        BarCase{"VerticalFarBelowWrapsNotRoundIntoTheGrid", true, 2, 536870920, 1, 1000, 0, 0, 0, 0,
                0},
        BarCase{"VerticalFarAbove", true, 2, INT_MIN, INT_MAX, 1000, 0, 0, 0, 0, 0},
        BarCase{"VerticalColumnOutsideTheGrid", true, 22, 8, 4, 1000, 0, 0, 0, 0, 0},
        BarCase{"VerticalFarRightColumn", true, INT_MAX, 8, 4, 1000, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenRendererTest, BigDigitsAreDistinctFillTheGridsHeightAndStayInTheirCells) {
  std::vector<std::string> pictures;
  for (int digit = 0; digit <= 10; ++digit) {
    ScreenRenderer renderer({6, 8});
    renderer.bigNumber(4, digit);  // cells 4..6: pixels 19..36
    const int width = digit == 10 ? 6 : 18;
    const std::string inside = Picture(renderer.frame(), 19, 0, width, 64);
    EXPECT_EQ(LitCount(renderer.frame()),
              static_cast<int>(std::count(inside.begin(), inside.end(), '#')))
        << "digit " << digit << " reaches outside its cells";
    if (digit == 10) {
      pictures.push_back(inside);
      continue;
    }
    // Tall: lit pixels in the top and the bottom eighth of the glass.
    EXPECT_NE(Picture(renderer.frame(), 19, 0, width, 8).find('#'), std::string::npos) << digit;
    EXPECT_NE(Picture(renderer.frame(), 19, 56, width, 8).find('#'), std::string::npos) << digit;
    pictures.push_back(inside);
  }
  EXPECT_EQ(std::set<std::string>(pictures.begin(), pictures.end()).size(), pictures.size());
  // An 8 covers every other digit; a 1 lights only the right-hand side.
  for (int digit = 0; digit <= 9; ++digit)
    for (std::size_t i = 0; i < pictures[static_cast<std::size_t>(digit)].size(); ++i)
      if (pictures[static_cast<std::size_t>(digit)][i] == '#') {
        ASSERT_EQ(pictures[8][i], '#');
      }
  ScreenRenderer one({6, 8});
  one.bigNumber(4, 1);
  EXPECT_EQ(Picture(one.frame(), 19, 0, 9, 64).find('#'), std::string::npos);
}

struct ColonCase {
  const char* name;
  CellSize cell;
  int x;
  int dotLeft, dotSize, upperTop, lowerTop;  // the two square dots
};

class BigColonTest : public ::testing::TestWithParam<ColonCase> {};

// The colon of a big clock: two square dots in its cell, at a third and two thirds of the grid's
// height, and nothing else.
TEST_P(BigColonTest, DrawsTwoDotsInItsCell) {
  const ColonCase& c = GetParam();
  ScreenRenderer renderer(c.cell);
  renderer.bigNumber(c.x, 10);
  PixelFrame expected;
  expected.fill(c.dotLeft, c.upperTop, c.dotSize, c.dotSize, true);
  expected.fill(c.dotLeft, c.lowerTop, c.dotSize, c.dotSize, true);
  EXPECT_EQ(Picture(renderer.frame(), 0, 0, 128, 64), Picture(expected, 0, 0, 128, 64));
}

INSTANTIATE_TEST_SUITE_P(
    Colons, BigColonTest,
    ::testing::Values(
        // Cell 4 of 6x8 is pixels 19..24 over rows 0..63: dots of 4x4 from column 20.
        ColonCase{"Cells6x8", {6, 8}, 4, 20, 4, 19, 40},
        // Cell 4 of 8x10 is pixels 24..31, the grid's rows 2..61: dots of 6x6 from column 25.
        ColonCase{"Cells8x10", {8, 10}, 4, 25, 6, 19, 39},
        // The last of 25 cells of 5x8, pixels 121..125: dots of 3x3 from column 122.
        ColonCase{"LastCellOf5x8", {5, 8}, 25, 122, 3, 20, 41}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenRendererTest, BigDigitReplacesWhatWasUnderIt) {
  ScreenRenderer renderer({6, 8});
  for (int row = 1; row <= 8; ++row) renderer.text(1, row, "#####################");
  renderer.bigNumber(1, 1);
  ScreenRenderer expected({6, 8});
  for (int row = 1; row <= 8; ++row) expected.text(4, row, "##################");
  expected.bigNumber(1, 1);
  EXPECT_EQ(renderer.frame(), expected.frame());
}

TEST(ScreenRendererTest, EveryIconOfLcddHasAPictureOfItsOwn) {
  const int icons[] = {
      lcdproc::kIconHeartOpen,      lcdproc::kIconHeartFilled,     lcdproc::kIconArrowUp,
      lcdproc::kIconArrowDown,      lcdproc::kIconArrowLeft,       lcdproc::kIconArrowRight,
      lcdproc::kIconCheckboxOff,    lcdproc::kIconCheckboxOn,      lcdproc::kIconCheckboxGray,
      lcdproc::kIconSelectorAtLeft, lcdproc::kIconSelectorAtRight, lcdproc::kIconEllipsis,
      lcdproc::kIconStop,           lcdproc::kIconPause,           lcdproc::kIconPlay,
      lcdproc::kIconPlayReverse,    lcdproc::kIconFastForward,     lcdproc::kIconFastReverse,
      lcdproc::kIconNext,           lcdproc::kIconPrevious,        lcdproc::kIconRecord};
  std::set<std::string> pictures;
  for (int icon : icons) {
    ScreenRenderer renderer({6, 8});
    renderer.character(2, 2, 'W');
    EXPECT_TRUE(renderer.icon(2, 2, icon)) << std::hex << icon;
    pictures.insert(Picture(renderer.frame(), 0, 0, 128, 64));
  }
  // The play and selector arrows may share a picture; every other icon is told apart.
  EXPECT_GE(pictures.size(), std::size(icons) - 2);
  ScreenRenderer block({6, 8});
  EXPECT_TRUE(block.icon(2, 2, lcdproc::kIconBlockFilled));
  PixelFrame cell;
  cell.fill(7, 8, 6, 8, true);
  EXPECT_EQ(block.frame(), cell);
}

TEST(ScreenRendererTest, UnknownIconIsLeftToLcddAndDrawsNothing) {
  ScreenRenderer renderer({6, 8});
  renderer.character(2, 2, 'W');
  const PixelFrame before = renderer.frame();
  EXPECT_FALSE(renderer.icon(2, 2, 0x1FF));
  EXPECT_EQ(renderer.frame(), before);
}

TEST(ScreenRendererTest, HeartbeatBeatsInTheTopRightCellOnlyWhileOn) {
  ScreenRenderer renderer({6, 8});
  ScreenRenderer filled({6, 8});
  filled.icon(21, 1, lcdproc::kIconHeartFilled);
  ScreenRenderer open({6, 8});
  open.icon(21, 1, lcdproc::kIconHeartOpen);
  std::set<std::string> seen;
  for (int frame = 0; frame < 8; ++frame) {
    renderer.clear();
    renderer.heartbeat(lcdproc::kHeartbeatOn);
    ASSERT_TRUE(renderer.frame() == filled.frame() || renderer.frame() == open.frame()) << frame;
    seen.insert(renderer.frame() == filled.frame() ? "filled" : "open");
  }
  EXPECT_EQ(seen.size(), 2u) << "the heart does not beat";
  renderer.clear();
  renderer.heartbeat(lcdproc::kHeartbeatOff);
  EXPECT_EQ(LitCount(renderer.frame()), 0);
}

}  // namespace
