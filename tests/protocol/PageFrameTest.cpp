// The one-bit picture in the glass's layout: its conversions, and that the frame transfer sends
// it exactly as it sends the same picture in colour values.

#include "tests/protocol/RecordingSink.h"

#include "protocol/ColorGrid.h"
#include "protocol/FrameTransfer.h"
#include "protocol/PageFrame.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using protocol::PageFrame;

// Checks the page layout against two other forms of the same picture, rows of bits and colour
// values. In a PageFrame a byte holds eight rows of one column, the lowest bit topmost: pixel (9,
// 13) is bit 5 of byte 1 * 128 + 9 = 137. Lit reads that layout independently of the conversions,
// and the conversion and rotation tests measure by it. GridOf builds on it to give the transfer
// tests the same picture in colour, so that the reports recorded from both forms can be compared.
bool Lit(const PageFrame& frame, int x, int y) {
  return (frame[static_cast<std::size_t>((y / 8) * 128 + x)] >> (y % 8) & 1) != 0;
}

TEST(PageFrameTest, RowBitsPutEachPixelWhereTheGlassShowsIt) {
  struct Point {
    int x, y;
  };
  // The four corners, one point inside, and (63, 7) and (64, 8), which touch diagonally across a
  // page border and the middle column.
  const Point points[] = {{0, 0}, {127, 0}, {0, 63}, {127, 63}, {9, 13}, {64, 8}, {63, 7}};
  for (const Point& p : points) {
    std::array<std::uint8_t, protocol::kRowBitsBytes> rows{};
    // Rows of 16 bytes, the most significant bit leftmost.
    rows[static_cast<std::size_t>(p.y * 16 + p.x / 8)] = static_cast<std::uint8_t>(0x80 >> (p.x % 8));
    const PageFrame frame = protocol::pageFrameFromRowBits(rows);
    // Counting over the whole glass also catches a stray pixel that the check of the one point
    // would miss.
    int litCount = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) litCount += Lit(frame, x, y);
    EXPECT_EQ(litCount, 1) << p.x << "," << p.y;
    EXPECT_TRUE(Lit(frame, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(protocol::rowBitsFromPageFrame(frame), rows) << p.x << "," << p.y;
  }
}

// Random pictures, and ones with whole rows, columns and bytes lit: every pixel in its place, by
// both conversions.
TEST(PageFrameTest, RowBitsOfAnyPictureComeOutPixelForPixel) {
  // A fixed seed gives the same pictures in every run, so a failing round can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 24; ++round) {
    const auto step = static_cast<std::size_t>(round);
    std::array<std::uint8_t, protocol::kRowBitsBytes> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const unsigned value = static_cast<unsigned>(random());
      switch (round % 4) {
        case 0: rows[i] = static_cast<std::uint8_t>(value); break;
        case 1:  // rows
          // Every ninth row is full: round 1 lights rows 1, 10, 19 and on to 55.
          rows[i] = (i / 16) % 9 == step % 9 ? 0xFF : 0x00;
          break;
        case 2:
          // One byte column with only its rightmost pixel lit makes a vertical line: round 2
          // lights x = 2 * 8 + 7 = 23.
          rows[i] = i % 16 == step % 16 ? 0x01 : 0x00;
          break;
        // About one byte in seven is full; the others keep at most their two outermost pixels.
        default: rows[i] = value % 7 == 0 ? 0xFF : static_cast<std::uint8_t>(value & 0x81);
      }
    }
    const PageFrame frame = protocol::pageFrameFromRowBits(rows);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x)
        ASSERT_EQ(Lit(frame, x, y), (rows[static_cast<std::size_t>(y * 16 + x / 8)] >> (7 - x % 8) & 1) != 0)
            << "round " << round << " at " << x << "," << y;
    // The loop above has proved the frame pixel by pixel, so equality proves the portable
    // conversion too.
    EXPECT_EQ(protocol::pageFrameFromRowBitsPortable(rows), frame) << "round " << round;
  }
}

// Pixel (0, 0) must land on (127, 63). A random picture has no symmetry to hide a turn that only
// mirrors, and a second turn must restore it.
TEST(PageFrameTest, RotationTurnsEveryPixelAroundTheCentre) {
  std::mt19937 random(7);
  PageFrame frame;
  for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
  const PageFrame turned = protocol::rotated180(frame);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(Lit(turned, 127 - x, 63 - y), Lit(frame, x, y)) << x << "," << y;
  EXPECT_EQ(protocol::rotated180(turned), frame);
}

// A lit pixel becomes black and a clear one white.
protocol::ColorGrid GridOf(const PageFrame& frame) {
  protocol::ColorGrid grid;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) grid.row(y)[x] = Lit(frame, x, y) ? 0x000000 : 0xFFFFFF;
  return grid;
}

// Pictures that differ in scattered bytes, in whole pages and at the halves' border.
TEST(PageFrameTest, TransferSendsTheSameReportsAsForColourValues) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    PageFrame shadow;
    for (auto& byte : shadow) byte = static_cast<std::uint8_t>(random());
    PageFrame frame = shadow;
    // An upper limit on the differing bits, since two flips of the same bit cancel out. Outside
    // every fourth round it is 0 to 39, so an unchanged picture can occur as well.
    const int changes = round % 4 == 0 ? 1024 : static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) frame[random() % frame.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    // Columns 63 and 64 of the top page, one on each side of the middle.
    if (round % 5 == 1) frame[63] ^= 1, frame[64] ^= 1;

    testsupport::RecordingSink bits, colours;
    // Both start from the same value and are kept apart, so that neither transfer can influence
    // the other before they are compared.
    std::uint8_t bitsExpander = 0xCF, coloursExpander = 0xCF;
    protocol::transferChanges(frame, shadow, bitsExpander, bits);
    const protocol::ColorGrid frameGrid = GridOf(frame), shadowGrid = GridOf(shadow);
    protocol::transferChanges(frameGrid, shadowGrid, coloursExpander, colours);
    ASSERT_EQ(bits.reports, colours.reports) << "round " << round;
    EXPECT_EQ(bitsExpander, coloursExpander);

    // Fresh sinks keep the reports of the partial transfer out of this comparison, while the
    // expander values carry on from it.
    testsupport::RecordingSink allBits, allColours;
    protocol::transferAll(frame, bitsExpander, allBits);
    protocol::transferAll(frameGrid, coloursExpander, allColours);
    ASSERT_EQ(allBits.reports, allColours.reports) << "round " << round;
  }
}

TEST(PageFrameTest, AnEqualPictureSendsNothing) {
  PageFrame frame;
  // A pattern with both lit and clear rows, so that silence cannot come from the picture being
  // blank.
  frame.fill(0x5A);
  testsupport::RecordingSink sink;
  std::uint8_t expander = 0xCF;
  protocol::transferChanges(frame, frame, expander, sink);
  EXPECT_TRUE(sink.reports.empty());
}

}  // namespace
