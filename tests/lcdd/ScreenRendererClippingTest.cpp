// What the renderer draws for any int that LCDd passes on from a client: positions, lengths,
// shares, options, digits and icon codes from INT_MIN to INT_MAX, and those whose pixel position
// wraps round into the glass in int arithmetic. Nothing outside the character grid ever lights, a
// widget wholly outside the grid changes nothing, and a big digit cut by the grid's edge shows its
// part in the grid. The sanitizers (scripts/test) end the test at any overflow on the way.

#include "lcdd/LcdProcApi.h"
#include "lcdd/ScreenRenderer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using lcdd::CellSize;
using lcdd::PixelFrame;
using lcdd::ScreenRenderer;

// Values of one coordinate for a grid of Cells cells of Size pixels: the extremes, the grid's
// edges, and those for which (v - 1) * Size wraps round in int to a pixel of the glass.
std::vector<int> Positions(int cells, int size) {
  const long long wrap = (1LL << 32) / size;
  return {INT_MIN,
          INT_MIN + 1,
          static_cast<int>(-wrap),
          static_cast<int>(1 - wrap),
          -2,
          -1,
          0,
          1,
          cells - 1,
          cells,
          cells + 1,
          static_cast<int>(wrap + 1),
          static_cast<int>(wrap + cells),
          INT_MAX - 1,
          INT_MAX};
}

class HostileInputTest : public ::testing::TestWithParam<CellSize> {
 protected:
  void SetUp() override {
    // Every cell shows '@', which leaves pixels of each cell dark: anything drawn into the grid,
    // lit or cleared, changes the picture.
    for (int y = 1; y <= FFilled.rows(); ++y)
      for (int x = 1; x <= FFilled.columns(); ++x) FFilled.character(x, y, '@');
    const int left = FFilled.cellLeft(1);
    const int right = FFilled.cellLeft(FFilled.columns()) + GetParam().width;
    const int top = FFilled.cellTop(1);
    const int bottom = FFilled.cellTop(FFilled.rows()) + GetParam().height;
    for (int y = 0; y < PixelFrame::kHeight; ++y)
      for (int x = 0; x < PixelFrame::kWidth; ++x)
        FOutside.set(x, y, x < left || x >= right || y < top || y >= bottom);
  }

  bool inColumns(long long x) const { return x >= 1 && x <= FFilled.columns(); }
  bool inRows(long long y) const { return y >= 1 && y <= FFilled.rows(); }
  // Whether cells First..Last (a span of a row or a column) miss the grid's Count cells.
  static bool misses(long long first, long long last, int count) {
    return last < 1 || first > count;
  }

  // Draws with Call on the filled grid: no pixel outside the grid lights, and a widget wholly
  // outside the grid changes nothing.
  template <typename Call>
  ::testing::AssertionResult drawsOnlyInTheGrid(bool whollyOutside, Call&& call) const {
    ScreenRenderer renderer = FFilled;
    call(renderer);
    const PixelFrame::Bytes& drawn = renderer.frame().bytes();
    for (std::size_t i = 0; i < drawn.size(); ++i)
      if ((drawn[i] & FOutside.bytes()[i]) != 0)
        return ::testing::AssertionFailure() << "lights a pixel outside the grid";
    if (whollyOutside && !(renderer.frame() == FFilled.frame()))
      return ::testing::AssertionFailure() << "draws, though wholly outside the grid";
    return ::testing::AssertionSuccess();
  }

  ScreenRenderer FFilled{GetParam()};
  const int FColumns = FFilled.columns();
  const int FRows = FFilled.rows();
  const std::vector<int> FXs = Positions(FColumns, GetParam().width);
  const std::vector<int> FYs = Positions(FRows, GetParam().height);
  PixelFrame FOutside;  // lit where the glass lies outside the grid
};

TEST_P(HostileInputTest, CharactersAndTextStayInTheGrid) {
  for (int x : FXs)
    for (int y : FYs) {
      ASSERT_TRUE(drawsOnlyInTheGrid(!inColumns(x) || !inRows(y),
                                     [&](ScreenRenderer& r) { r.character(x, y, '#'); }))
          << "character at " << x << "," << y;
      ASSERT_TRUE(drawsOnlyInTheGrid(!inRows(y) || misses(x, x + 3LL, FColumns),
                                     [&](ScreenRenderer& r) { r.text(x, y, "#$Ym"); }))
          << "text at " << x << "," << y;
    }
}

TEST_P(HostileInputTest, BarsStayInTheGrid) {
  const long long wrapsAcross = (1LL << 32) / GetParam().width + 1;
  const long long wrapsUp = (1LL << 32) / GetParam().height + 1;
  const int lengths[] = {
      INT_MIN, -1, 0, 1, 3, 40, static_cast<int>(wrapsAcross), static_cast<int>(wrapsUp), INT_MAX};
  const int promilles[] = {INT_MIN, 1, 500, 1000, INT_MAX};
  // Forward, backwards, and stray bits: INT_MIN has neither direction's bit, -2 the negative one.
  const int options[] = {0, lcdproc::kBarNegative, INT_MIN, -2};
  for (int x : FXs)
    for (int y : FYs)
      for (int length : lengths)
        for (int promille : promilles)
          for (int option : options) {
            ASSERT_TRUE(drawsOnlyInTheGrid(
                !inRows(y) || length <= 0 || misses(x, x + (length - 1LL), FColumns),
                [&](ScreenRenderer& r) { r.horizontalBar(x, y, length, promille, option); }))
                << "hbar " << x << " " << y << " " << length << " " << promille << " " << option;
            ASSERT_TRUE(drawsOnlyInTheGrid(
                !inColumns(x) || length <= 0 || misses(y - (length - 1LL), y, FRows),
                [&](ScreenRenderer& r) { r.verticalBar(x, y, length, promille, option); }))
                << "vbar " << x << " " << y << " " << length << " " << promille << " " << option;
          }
}

TEST_P(HostileInputTest, BigNumbersStayInTheGrid) {
  for (int x : FXs)
    for (int digit : {INT_MIN, -1, 0, 1, 8, 9, 10, 11, INT_MAX}) {
      const bool known = digit >= 0 && digit <= 10;
      const long long cells = digit == 10 ? 1 : 3;
      ASSERT_TRUE(drawsOnlyInTheGrid(!known || misses(x, x + cells - 1, FColumns),
                                     [&](ScreenRenderer& r) { r.bigNumber(x, digit); }))
          << "digit " << digit << " at " << x;
    }
}

TEST_P(HostileInputTest, IconsAndTheHeartbeatStayInTheGrid) {
  for (int x : FXs)
    for (int y : FYs)
      for (int code : {INT_MIN, -1, 0, lcdproc::kIconBlockFilled, lcdproc::kIconHeartOpen,
                       lcdproc::kIconRecord, INT_MAX}) {
        ASSERT_TRUE(drawsOnlyInTheGrid(!inColumns(x) || !inRows(y),
                                       [&](ScreenRenderer& r) { r.icon(x, y, code); }))
            << "icon " << code << " at " << x << "," << y;
      }
  for (int state : {INT_MIN, -1, 0, 2, INT_MAX})
    ASSERT_TRUE(drawsOnlyInTheGrid(true, [&](ScreenRenderer& r) { r.heartbeat(state); }))
        << "heartbeat " << state;
  ASSERT_TRUE(
      drawsOnlyInTheGrid(false, [&](ScreenRenderer& r) { r.heartbeat(lcdproc::kHeartbeatOn); }));
}

// A big digit cut by the grid's left or right edge shows the part of it that lies in the grid:
// the same pixels as the whole digit drawn where it fits, shifted by the cells it was moved.
TEST_P(HostileInputTest, BigDigitCutAtTheGridsEdgeShowsItsPartInTheGrid) {
  const int width = GetParam().width;
  const int left = FFilled.cellLeft(1);
  const int right = FFilled.cellLeft(FColumns) + width;
  for (int digit : {0, 2, 8}) {
    ScreenRenderer atLeft(GetParam());
    atLeft.bigNumber(1, digit);
    ScreenRenderer atRight(GetParam());
    atRight.bigNumber(FColumns - 2, digit);
    for (const int x : {-1, 0, FColumns - 1, FColumns}) {
      const ScreenRenderer& whole = x < 1 ? atLeft : atRight;
      const int shift = (x < 1 ? x - 1 : x - (FColumns - 2)) * width;
      ScreenRenderer cut(GetParam());
      cut.bigNumber(x, digit);
      for (int py = 0; py < PixelFrame::kHeight; ++py)
        for (int px = 0; px < PixelFrame::kWidth; ++px) {
          const bool inGrid = px >= left && px < right;
          ASSERT_EQ(cut.frame().lit(px, py), inGrid && whole.frame().lit(px - shift, py))
              << "digit " << digit << " at " << x << ", pixel " << px << "," << py;
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CellSizes, HostileInputTest,
                         ::testing::Values(CellSize{5, 8}, CellSize{6, 8}, CellSize{7, 9},
                                           CellSize{8, 10}, CellSize{9, 11}, CellSize{10, 12},
                                           CellSize{16, 16}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
