// The frame's drawing takes any int: rectangles and columns far off the picture, or reaching
// beyond the int range, are clipped without overflow (the sanitizers check).

#include "lcdd/PixelFrame.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using lcdd::PixelFrame;

// An expected rectangle with left equal to right holds no pixel, so the cases that light nothing
// give 0, 0, 0, 0.
struct FillCase {
  // Becomes the end of the test's name, so it must be unique among the cases and hold no spaces or
  // punctuation.
  const char* name;
  int x, y, width, height;
  int left, top, right, bottom;  // the lit pixels: columns left..right-1, rows top..bottom-1
};

class PixelFrameFillTest : public ::testing::TestWithParam<FillCase> {};

// Compares the whole picture, so a pixel lit outside the rectangle fails as well as one missing
// inside it.
TEST_P(PixelFrameFillTest, LightsTheRectanglesPartInThePicture) {
  const FillCase& c = GetParam();
  PixelFrame frame;
  frame.fill(c.x, c.y, c.width, c.height, true);
  for (int y = 0; y < PixelFrame::kHeight; ++y)
    for (int x = 0; x < PixelFrame::kWidth; ++x)
      ASSERT_EQ(frame.lit(x, y), x >= c.left && x < c.right && y >= c.top && y < c.bottom)
          << "pixel " << x << "," << y;
}

// Right and bottom are start plus size, cut to the picture: Inside ends at 3 + 5 = 8 and 4 + 6 =
// 10. A plain int sum would overflow for 100 + INT_MAX, while INT_MIN + INT_MAX is -1, just short
// of column 0.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, PixelFrameFillTest,
    ::testing::Values(
        FillCase{"Inside", 3, 4, 5, 6, 3, 4, 8, 10},
        FillCase{"FromAboveLeftBeyondTheIntRange", -5, -5, INT_MAX, INT_MAX, 0, 0, 128, 64},
        FillCase{"FromTheCornerBeyondTheIntRange", 100, 60, INT_MAX, INT_MAX, 100, 60, 128, 64},
        FillCase{"EndsBeyondTheIntRange", INT_MAX, 0, INT_MAX, 1, 0, 0, 0, 0},
        FillCase{"EndsLeftOfTheIntRange", INT_MIN, INT_MIN, INT_MIN + 100, INT_MIN + 100, 0, 0, 0,
                 0},
        FillCase{"EndsJustLeftOfThePicture", INT_MIN, 0, INT_MAX, 64, 0, 0, 0, 0},
        FillCase{"NegativeSize", 10, 10, -5, INT_MIN, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Both rows are inclusive, unlike the edges of FillCase, so an empty range needs 1, 0: with 0, 0
// row 0 would be expected lit.
struct ColumnCase {
  const char* name;
  int x, top;
  int firstRow, lastRow;  // the rows lit in column x, none when firstRow > lastRow
};

class PixelFrameColumnTest : public ::testing::TestWithParam<ColumnCase> {};

// With all eight bits set the column covers rows top to top + 7, whichever bit is uppermost; the
// bit order is not tested here.
TEST_P(PixelFrameColumnTest, OrsTheColumnsRowsInThePicture) {
  const ColumnCase& c = GetParam();
  PixelFrame frame;
  frame.orColumn(c.x, c.top, 0xFF);
  for (int y = 0; y < PixelFrame::kHeight; ++y)
    for (int x = 0; x < PixelFrame::kWidth; ++x)
      ASSERT_EQ(frame.lit(x, y), x == c.x && y >= c.firstRow && y <= c.lastRow)
          << "pixel " << x << "," << y;
}

// Top 12 gives rows 12 to 19, across the page boundary at 16; 60 would reach 67 and is cut at 63;
// -4 keeps only rows 0 to 3.
INSTANTIATE_TEST_SUITE_P(Columns, PixelFrameColumnTest,
                         ::testing::Values(ColumnCase{"OnAPage", 5, 16, 16, 23},
                                           ColumnCase{"AcrossPages", 5, 12, 12, 19},
                                           ColumnCase{"CutAtTheBottom", 5, 60, 60, 63},
                                           ColumnCase{"CutAtTheTop", 5, -4, 0, 3},
                                           ColumnCase{"FarBelow", 5, INT_MAX, 1, 0},
                                           ColumnCase{"FarAbove", 5, INT_MIN, 1, 0},
                                           ColumnCase{"FarRight", INT_MAX, 16, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
