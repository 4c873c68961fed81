// Making fitted pictures one bit: the threshold, Floyd-Steinberg and ordered dithering on small
// pictures worked out by hand, and what each does to the still parts of a moving picture.

#include "picture/Dithering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace picture {
namespace {

bool lit(const Frame& frame, int x, int y) {
  return (frame[static_cast<std::size_t>(y * 16 + x / 8)] & (0x80u >> (x % 8))) != 0;
}

// The frame's pixels in the rectangle, a row a line, '#' lit and '.' clear.
std::string drawn(const Frame& frame, int left, int top, int width, int height) {
  std::string text;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) text += lit(frame, x, y) ? '#' : '.';
    text += '\n';
  }
  return text;
}

int litCount(const Frame& frame) {
  int count = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) count += lit(frame, x, y);
  return count;
}

GreyPicture uniform(int width, int height, float grey, int left = 0, int top = 0) {
  return {width, height, left, top,
          std::vector<float>(static_cast<std::size_t>(width) * height, grey)};
}

struct DitherCase {
  const char* name;
  Dither dither;
  GreyPicture picture;
  std::string expected;  // drawn() of the picture's rectangle
};

class DitherTest : public ::testing::TestWithParam<DitherCase> {};

TEST_P(DitherTest, PixelForPixel) {
  const DitherCase& c = GetParam();
  const Frame frame = dithered(c.picture, c.dither);
  EXPECT_EQ(drawn(frame, c.picture.left, c.picture.top, c.picture.width, c.picture.height),
            c.expected);
  // Nothing outside the picture.
  int inside = 0;
  for (char pixel : c.expected) inside += pixel == '#';
  EXPECT_EQ(litCount(frame), inside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DitherTest,
    ::testing::Values(
        // Lit below 128, at 128 and above clear.
        DitherCase{"ThresholdAtHalf",
                   Dither::None,
                   {4, 1, 10, 20, {0.0f, 127.9f, 128.0f, 255.0f}},
                   "##..\n"},
        // 100 is lit, leaving 100 of error: 7/16 of it makes its right neighbour 143.75, clear.
        DitherCase{"FsErrorGoesRight", Dither::FloydSteinberg, uniform(2, 1, 100.0f), "#.\n"},
        // In one column the error goes below alone, 5/16: 131.25, clear.
        DitherCase{"FsErrorGoesBelow", Dither::FloydSteinberg, uniform(1, 2, 100.0f), "#\n.\n"},
        // Row 0: 100 lit (error 100); 143.75 clear (error -111.25); 100 - 48.671875 lit.
        // Row 1: 100 + 31.25 - 20.859375 = 110.390625 lit; 100 + 6.25 - 34.765625 + 9.624...
        // + 48.295... = 129.404... clear; 100 - 6.953... + 16.040... - 54.948... lit.
        DitherCase{"FsAcrossTwoRows", Dither::FloydSteinberg, uniform(3, 2, 100.0f, 40, 30),
                   "#.#\n#.#\n"},
        // Half grey against the Bayer matrix (lit below 4 * M + 2): a checkerboard, laid over
        // the glass wherever the picture lies: rows 3 and 4 of the matrix at columns 2..4 are
        // 52 20 62 and 11 43 1, lit for 52, 62 and 43.
        DitherCase{"OrderedHalfIsACheckerboard", Dither::Ordered, uniform(8, 2, 128.0f),
                   ".#.#.#.#\n#.#.#.#.\n"},
        DitherCase{"OrderedKeepsToTheGlass", Dither::Ordered, uniform(3, 2, 128.0f, 2, 3),
                   "#.#\n.#.\n"},
        // A quarter grey (64): lit where M >= 16, 48 of the 64; the first row's entries are
        // 0 32 8 40 2 34 10 42, its clear pixels the entries below 16.
        DitherCase{"OrderedQuarter", Dither::Ordered, uniform(8, 1, 64.0f), ".#.#.#.#\n"},
        DitherCase{"OrderedBlackAndWhite",
                   Dither::Ordered,
                   {4, 1, 0, 0, {0.0f, 255.0f, 0.0f, 255.0f}},
                   "#.#.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ordered, EachGreyLightsItsShareOfEveryBlock) {
  // Grey g lights the entries M with 4 * M + 2 > g, as many of each 8x8 block.
  const struct {
    float grey;
    int litOfEach;
  } levels[] = {{0.0f, 64},   {1.9f, 64},  {2.0f, 63},  {64.0f, 48}, {128.0f, 32},
                {191.0f, 16}, {253.0f, 1}, {254.0f, 0}, {255.0f, 0}};
  for (const auto& level : levels) {
    const Frame frame = dithered(uniform(kWidth, kHeight, level.grey), Dither::Ordered);
    EXPECT_EQ(litCount(frame), level.litOfEach * 128) << level.grey;
  }
}

TEST(Ordered, EntriesAreEachLevelOnce) {
  std::vector<int> seen(64, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ++seen[static_cast<std::size_t>(bayerEntry(x, y))];
  EXPECT_EQ(seen, std::vector<int>(64, 1));
}

// How many column bytes (eight rows of one column, as the glass is written) two frames differ in.
int changedColumnBytes(const Frame& a, const Frame& b) {
  int changed = 0;
  for (int page = 0; page < kHeight / 8; ++page)
    for (int x = 0; x < kWidth; ++x) {
      bool differs = false;
      for (int r = 0; r < 8; ++r) differs |= lit(a, x, page * 8 + r) != lit(b, x, page * 8 + r);
      changed += differs;
    }
  return changed;
}

TEST(Motion, OrderedChangesOnlyWhatMovedWhileErrorDiffusionSpreadsIt) {
  // A grey gradient with a small dark square moved by one pixel between two frames.
  const auto frameWithSquareAt = [](int left, Dither dither) {
    GreyPicture picture = uniform(kWidth, kHeight, 0.0f);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        picture.grey[static_cast<std::size_t>(y * kWidth + x)] = static_cast<float>(x * 2);
    for (int y = 28; y < 36; ++y)
      for (int x = left; x < left + 8; ++x)
        picture.grey[static_cast<std::size_t>(y * kWidth + x)] = 0;
    return dithered(picture, dither);
  };
  const Frame before = frameWithSquareAt(60, Dither::Ordered);
  const Frame after = frameWithSquareAt(61, Dither::Ordered);
  // Only the columns 60 and 68 (the square's edges) of rows 28..35, which are pages 3 and 4.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (lit(before, x, y) != lit(after, x, y))
        ASSERT_TRUE(y >= 28 && y < 36 && (x == 60 || x == 68)) << x << "," << y;
  EXPECT_LE(changedColumnBytes(before, after), 4);
  const int diffused = changedColumnBytes(frameWithSquareAt(60, Dither::FloydSteinberg),
                                          frameWithSquareAt(61, Dither::FloydSteinberg));
  EXPECT_GT(diffused, 40) << "error diffusion carries the change on to the right and below";
}

TEST(PictureFrame, FitsThenDithers) {
  // One black pixel: enlarged to 64x64 in the middle of the glass, lit there and nowhere else.
  const std::uint8_t black = 0;
  const Frame frame = pictureFrame({&black, 1, 1, 1, PixelFormat::Grey}, Dither::FloydSteinberg);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(lit(frame, x, y), x >= 32 && x < 96) << x;
  const Frame inverted =
      pictureFrame({&black, 1, 1, 1, PixelFormat::Grey}, Dither::FloydSteinberg, true);
  EXPECT_EQ(litCount(inverted), 0);
}

TEST(DitherNames, ReadBackAsWritten) {
  for (const Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Ordered}) {
    Dither read = Dither::None;
    ASSERT_TRUE(ditherFromName(ditherName(dither), read));
    EXPECT_EQ(read, dither);
  }
  Dither unchanged = Dither::Ordered;
  EXPECT_FALSE(ditherFromName("floyd", unchanged));
  EXPECT_EQ(unchanged, Dither::Ordered);
}

}  // namespace
}  // namespace picture
