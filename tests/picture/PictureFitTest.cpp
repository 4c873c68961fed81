// Fitting pictures to the glass: sizes, enlarging by repetition, reducing by shared area, the
// ground under transparent parts, turning over, and bad buffers. Grey values worked out by hand.

#include "picture/PictureFit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace picture {
namespace {

PixelBuffer greyBuffer(const std::vector<std::uint8_t>& pixels, int width, int height) {
  return {pixels.data(), width, height, static_cast<std::size_t>(width), PixelFormat::Grey};
}

struct SizeCase {
  const char* name;
  int width, height;
  FittedSize fitted;
};

class FittedSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FittedSizeTest, KeepsTheAspectRatioRoundingDown) {
  const SizeCase& c = GetParam();
  const FittedSize size = fittedSize(c.width, c.height);
  EXPECT_EQ(size.width, c.fitted.width);
  EXPECT_EQ(size.height, c.fitted.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FittedSizeTest,
                         ::testing::Values(SizeCase{"Glass", 128, 64, {128, 64}},
                                           SizeCase{"Wide", 256, 64, {128, 32}},
                                           SizeCase{"Tall", 16, 32, {32, 64}},
                                           SizeCase{"Square", 3, 3, {64, 64}},
                                           SizeCase{"Odd", 700, 500, {89, 64}},
                                           SizeCase{"ThreadHigh", 1000, 1, {128, 1}},
                                           SizeCase{"ThreadWide", 1, 1000, {1, 64}},
                                           SizeCase{"Huge", 65535, 65535, {64, 64}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitToGlass, EnlargesByRepeatingPixelsAndCentres) {
  // 2x2 becomes 64x64, each pixel a 32x32 block, from column 32 on.
  const std::vector<std::uint8_t> pixels = {0, 200, 50, 255};
  const GreyPicture fitted = fitToGlass(greyBuffer(pixels, 2, 2));
  ASSERT_EQ(fitted.width, 64);
  ASSERT_EQ(fitted.height, 64);
  EXPECT_EQ(fitted.left, 32);
  EXPECT_EQ(fitted.top, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(fitted.at(x, y), pixels[(y / 32) * 2 + x / 32]) << x << "," << y;
}

TEST(FitToGlass, EnlargesByAFractionEvenly) {
  // 3x1 becomes 128x42 (rows 11 to 52): each column repeats the source pixel under its centre,
  // so the three take 43, 42 and 43 columns.
  const std::vector<std::uint8_t> pixels = {0, 128, 255};
  const GreyPicture fitted = fitToGlass(greyBuffer(pixels, 3, 1));
  ASSERT_EQ(fitted.width, 128);
  ASSERT_EQ(fitted.height, 42);
  EXPECT_EQ(fitted.top, 11);
  for (int x = 0; x < 128; ++x)
    ASSERT_EQ(fitted.at(x, 41), x < 43 ? 0.0f : x < 85 ? 128.0f : 255.0f) << x;
}

TEST(FitToGlass, ReducesByTheAreaEachSourcePixelShares) {
  // 192x96 to 128x64: three source pixels to two, each fitted pixel two thirds of one and one
  // third of the next. Columns repeat 0, 90, 255: the fitted ones 0*2/3 + 90/3 = 30 and
  // 90/3 + 255*2/3 = 200. Rows alike, all the same, so the rows change nothing.
  std::vector<std::uint8_t> pixels(192 * 96);
  const std::uint8_t pattern[] = {0, 90, 255};
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 192; ++x) pixels[y * 192 + x] = pattern[x % 3];
  const GreyPicture fitted = fitToGlass(greyBuffer(pixels, 192, 96));
  ASSERT_EQ(fitted.width, 128);
  ASSERT_EQ(fitted.height, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_NEAR(fitted.at(x, y), x % 2 == 0 ? 30.0f : 200.0f, 1e-3f) << x << "," << y;
}

TEST(FitToGlass, ReducesAcrossRowsToo) {
  // 256x128 to 128x64: each fitted pixel the mean of a 2x2 block; rows alternate black and
  // white, columns too, so a block of 0, 100 over 200, 255 gives 138.75.
  std::vector<std::uint8_t> pixels(256 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x)
      pixels[y * 256 + x] = y % 2 == 0 ? (x % 2 == 0 ? 0 : 100) : (x % 2 == 0 ? 200 : 255);
  const GreyPicture fitted = fitToGlass(greyBuffer(pixels, 256, 128));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_NEAR(fitted.at(x, y), 138.75f, 1e-3f);
}

struct PixelCase {
  const char* name;
  PixelFormat format;
  std::vector<std::uint8_t> pixel;
  bool invert;
  float grey;
};

class OnePixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(OnePixelTest, Brightness) {
  const PixelCase& c = GetParam();
  const GreyPicture fitted = fitToGlass({c.pixel.data(), 1, 1, c.pixel.size(), c.format}, c.invert);
  ASSERT_EQ(fitted.width, 64);
  EXPECT_FLOAT_EQ(fitted.at(10, 10), c.grey);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, OnePixelTest,
    ::testing::Values(
        PixelCase{"Grey", PixelFormat::Grey, {77}, false, 77.0f},
        PixelCase{"GreyInverted", PixelFormat::Grey, {77}, true, 178.0f},
        // Red counts 11/32: 255 * 11 / 32.
        PixelCase{"Red", PixelFormat::Rgb, {255, 0, 0}, false, 87.65625f},
        PixelCase{"Cyan", PixelFormat::Rgba, {0, 255, 255, 255}, false, 167.34375f},
        // Black a fifth opaque over the white ground: 255 * 204 / 255.
        PixelCase{"FifthOpaqueBlack", PixelFormat::GreyAlpha, {0, 51}, false, 204.0f},
        PixelCase{"TransparentBlack", PixelFormat::Rgba, {0, 0, 0, 0}, false, 255.0f},
        // Turned over, black becomes white and white black; the ground stays white.
        PixelCase{"TransparentWhiteInverted", PixelFormat::Rgba, {255, 255, 255, 0}, true, 255.0f},
        PixelCase{"FifthOpaqueWhiteInverted", PixelFormat::GreyAlpha, {255, 51}, true, 204.0f},
        PixelCase{"OpaqueWhiteInverted", PixelFormat::GreyAlpha, {255, 255}, true, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitToGlass, ReadsRowsByTheirStride) {
  // Two RGB pixels a row, rows 8 bytes apart; the padding bytes are black and must not count.
  const std::vector<std::uint8_t> pixels = {255, 255, 255, 0,   0,   0,   0, 0,
                                            0,   0,   0,   255, 255, 255, 0, 0};
  const GreyPicture fitted = fitToGlass({pixels.data(), 2, 2, 8, PixelFormat::Rgb});
  EXPECT_EQ(fitted.at(0, 0), 255.0f);
  EXPECT_EQ(fitted.at(63, 0), 0.0f);
  EXPECT_EQ(fitted.at(0, 63), 0.0f);
  EXPECT_EQ(fitted.at(63, 63), 255.0f);
}

TEST(FitToGlass, APictureWithoutPixelsLeavesTheGlassBlank) {
  const GreyPicture fitted = fitToGlass({nullptr, 0, 10, 0, PixelFormat::Rgba});
  EXPECT_EQ(fitted.width, 0);
  EXPECT_TRUE(fitted.grey.empty());
}

TEST(FitToGlass, RefusesBuffersItCannotRead) {
  const std::uint8_t pixels[16] = {};
  const PixelBuffer bad[] = {
      {pixels, -1, 2, 4, PixelFormat::Grey},
      {nullptr, 2, 2, 8, PixelFormat::Rgba},
      {pixels, 2, 2, 7, PixelFormat::Rgba},  // a row of two RGBA pixels is 8 bytes
      {pixels, 1, 1 << 30, std::size_t{1} << 40, PixelFormat::Grey},
  };
  for (const PixelBuffer& buffer : bad)
    EXPECT_THROW(fitToGlass(buffer), std::invalid_argument) << buffer.width << "x" << buffer.height;
}

}  // namespace
}  // namespace picture
