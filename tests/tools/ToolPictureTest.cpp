// velquon show: pictures of any size and colour made into black-and-white 128x64 frames, checked
// through the shadow that `save` writes.

#include "tests/tools/ToolRunner.h"

#include <QImage>

#include <functional>

using namespace tooltest;

namespace {

struct PictureCase {
  const char* Name;
  const char* File;  // its suffix picks the format
  std::function<QImage()> Make;
  std::function<bool(int x, int y)> Black;  // the frame expected
  const char* Dither = "fs";                // the script's dither line: show's default
};
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.Name;
}

class PictureTest : public ToolTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, ShownFrame) {
  const PictureCase& c = GetParam();
  ASSERT_TRUE(c.Make().save(Path(c.File)));
  const ToolResult result =
      Run({"run", "--virtual"},
          QString("dither %1\nshow %2\nsave frame.pbm\n").arg(c.Dither, c.File).toUtf8());
  ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QImage frame(Path("frame.pbm"));
  ASSERT_EQ(frame.size(), QSize(128, 64));
  Pixels expected;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      if (c.Black(x, y)) expected.insert({x, y});
  EXPECT_EQ(BlackPixels(frame), expected);
}

QImage Filled(int width, int height, QRgb color, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  image.fill(color);
  return image;
}

// A fixed scatter of black pixels over a quarter of the picture.
bool Scattered(int x, int y) {
  return ((x * 7 + y * 13) ^ (x * y)) % 4 == 0;
}

QImage ScatteredPicture(int width, int height) {
  QImage image = Filled(width, height, 0xFFFFFFFF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (Scattered(x, y)) image.setPixel(x, y, 0xFF000000);
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureTest,
    ::testing::Values(
        PictureCase{"BlackAndWhite128x64ArrivesUnchanged", "exact.pbm",
                    [] { return ScatteredPicture(128, 64).convertToFormat(QImage::Format_Mono); },
                    Scattered},
        PictureCase{"SmallPictureEnlargedByRepeatingPixels", "small.png",
                    [] { return ScatteredPicture(64, 32); },
                    [](int x, int y) { return Scattered(x / 2, y / 2); }},
        PictureCase{"WidePictureCentredVertically", "wide.bmp",
                    [] { return Filled(256, 64, 0xFF000000); },
                    [](int, int y) { return y >= 16 && y < 48; }},
        PictureCase{"TallPictureCentredHorizontally", "tall.png",
                    [] { return Filled(16, 32, 0xFF000000); },
                    [](int x, int) { return x >= 48 && x < 80; }},
        PictureCase{"LargePictureReducedKeepsItsShapes", "large.png",
                    [] {
                      // Left half black, right half white, at four times the size.
                      QImage image = Filled(512, 256, 0xFFFFFFFF);
                      for (int y = 0; y < 256; ++y)
                        for (int x = 0; x < 256; ++x) image.setPixel(x, y, 0xFF000000);
                      return image;
                    },
                    [](int x, int) { return x < 64; }},
        PictureCase{"GreyThresholdedAtHalfBrightness", "grey.png",
                    [] {
                      QImage image(128, 64, QImage::Format_Grayscale8);
                      for (int y = 0; y < 64; ++y)
                        for (int x = 0; x < 128; ++x)
                          image.setPixel(x, y, qRgb(2 * x, 2 * x, 2 * x));
                      return image;
                    },
                    [](int x, int) { return 2 * x < 128; }, "none"},
        PictureCase{"ColourByBrightness", "colour.png",
                    [] {
                      // Red, cyan, blue and yellow bands: red and blue are dark, cyan and
                      // yellow bright.
                      QImage image = Filled(128, 64, 0xFFFFFFFF);
                      const QRgb bands[] = {qRgb(255, 0, 0), qRgb(0, 255, 255), qRgb(0, 0, 255),
                                            qRgb(255, 255, 0)};
                      for (int y = 0; y < 64; ++y)
                        for (int x = 0; x < 128; ++x) image.setPixel(x, y, bands[x / 32]);
                      return image;
                    },
                    [](int x, int) { return x / 32 == 0 || x / 32 == 2; }, "none"},
        // Half grey against the 8x8 Bayer matrix: a checkerboard, lit where x + y is odd.
        PictureCase{"HalfGreyOrderedIsACheckerboard", "half.png",
                    [] { return Filled(128, 64, qRgb(128, 128, 128)); },
                    [](int x, int y) { return (x + y) % 2 == 1; }, "ordered"},
        PictureCase{"TransparentCountsAsWhite", "alpha.png",
                    [] {
                      // Black everywhere; opaque only in the top half.
                      QImage image = Filled(128, 64, 0x00000000, QImage::Format_ARGB32);
                      for (int y = 0; y < 32; ++y)
                        for (int x = 0; x < 128; ++x) image.setPixel(x, y, 0xFF000000);
                      return image;
                    },
                    [](int, int y) { return y < 32; }}),
    CaseName);

}  // namespace
