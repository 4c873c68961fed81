// The drawing surface: lines that leave out their end point, text on the brush colour, masked
// pictures, inversion, and nothing but exact black and white.
#include "app/RandomGenerator.h"
#include "app/SurfaceCanvas.h"
#include "tests/support/DemoSurface.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using testsupport::kBlack;
using testsupport::kMenuCaptions;
using testsupport::kWhite;
using testsupport::OnlyBlackAndWhite;

using Points = std::set<std::pair<int, int>>;

// Collects (x, y) pairs in a set, so comparisons don't depend on the order of drawing. Only exact
// kBlack counts: a grey pixel is left out just as a white one is, which is why some tests also
// call OnlyBlackAndWhite.
Points BlackPixels(const QImage& image) {
  Points points;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == kBlack) points.insert({x, y});
  return points;
}

// The rows in which the picture has black pixels: first and last, or -1, -1.
std::pair<int, int> InkRows(const QImage& image) {
  int first = -1;
  int last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == kBlack) {
        if (first < 0) first = y;
        last = y;
        // Leaves only the x loop. One black pixel settles the row, and later rows must still be
        // scanned so that last can move down.
        break;
      }
  return {first, last};
}

// drawn is the complete set of black pixels expected on a fresh canvas, so a stray pixel fails a
// case just as a missing one does.
struct LineCase {
  const char* name;
  QPoint from;
  QPoint to;
  Points drawn;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, DrawsUpToButNotIncludingTheEndPoint) {
  const LineCase& c = GetParam();
  TSurfaceCanvas canvas(16, 8);
  canvas.MoveTo(c.from.x(), c.from.y());
  canvas.LineTo(c.to.x(), c.to.y());
  EXPECT_EQ(BlackPixels(canvas.Image()), c.drawn);
  // The pen must reach the requested end even where that pixel is left white or lies outside the
  // surface.
  EXPECT_EQ(canvas.PenPos(), c.to);
}

// Sloping lines round to the nearest pixel: in Shallow, y grows by 1/3 per column, so 0, 0.33,
// 0.67, 1, 1.33, 1.67 become rows 0, 0, 1, 1, 1, 2. Steep is the same with x and y exchanged. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        LineCase{"Horizontal", {1, 2}, {5, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        LineCase{"HorizontalLeftwards", {5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        LineCase{"Vertical", {3, 0}, {3, 4}, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
        LineCase{"Diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        LineCase{"DiagonalUpwards", {3, 3}, {0, 0}, {{3, 3}, {2, 2}, {1, 1}}},
        LineCase{"Shallow", {0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        LineCase{"Steep", {0, 0}, {2, 6}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
        LineCase{"ToItsOwnStart", {4, 4}, {4, 4}, {}},
        LineCase{"OneStep", {4, 4}, {5, 4}, {{4, 4}}},
        // Whatever lies outside the surface is cut off; the pen still moves there.
        LineCase{"AcrossTheRightEdge", {13, 1}, {18, 1}, {{13, 1}, {14, 1}, {15, 1}}},
        LineCase{"FromOutside", {-3, 7}, {2, 7}, {{0, 7}, {1, 7}}},
        LineCase{"WhollyOutside", {20, -5}, {30, -1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceCanvasTest, SuccessiveLinesJoinAtTheirCommonPoint) {
  TSurfaceCanvas canvas(8, 8);
  canvas.MoveTo(0, 0);
  canvas.LineTo(4, 0);
  // Must be checked before the second line, which starts at (4, 0) and blackens it.
  EXPECT_EQ(canvas.Image().pixel(4, 0), kWhite);
  canvas.LineTo(4, 3);
  EXPECT_EQ(BlackPixels(canvas.Image()),
            (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}}));
}

TEST(SurfaceCanvasTest, FillRectWhitensTheRectangleWithoutItsRightAndBottomEdges) {
  TSurfaceCanvas canvas(6, 4);
  // A new canvas is white, so it is turned black first; otherwise the whitening would not show.
  canvas.InvertRect(QRect(0, 0, 6, 4));
  // QRect built from two points includes both corners, so this one covers x 1..3 and y 1..2, three
  // columns by two rows.
  canvas.FillRect(QRect(QPoint(1, 1), QPoint(3, 2)));  // (1, 1)-(4, 3) exclusive
  Points black;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      if (!(x >= 1 && x <= 3 && y >= 1 && y <= 2)) black.insert({x, y});
  EXPECT_EQ(BlackPixels(canvas.Image()), black);
}

TEST(SurfaceCanvasTest, InvertRectSwapsBlackAndWhiteInsideOnly) {
  TSurfaceCanvas canvas(8, 8);
  canvas.MoveTo(0, 2);
  // Ends one past the last column, 7, so that leaving out the end point still fills the whole row.
  canvas.LineTo(8, 2);                   // row 2 black
  canvas.InvertRect(QRect(2, 1, 3, 3));  // x 2..4, y 1..3
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 3;
      // Works as an exclusive or: (0, 2) is on the line only and stays black, (3, 1) is inside
      // only and turns black, (3, 2) is both and turns white.
      const bool black = (y == 2) != inside;
      EXPECT_EQ(canvas.Image().pixel(x, y), black ? kBlack : kWhite) << x << "," << y;
    }
  canvas.InvertRect(QRect(6, 6, 10, 10));  // reaching past the surface
  EXPECT_EQ(canvas.Image().pixel(7, 7), kBlack);
}

TEST(SurfaceCanvasTest, MaskedPictureBlackensOpaquePixelsAndLeavesTheRestAlone) {
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  picture.setPixel(0, 0, 0xFF000000);
  picture.setPixel(2, 1, 0xFF000000);
  // Alpha 0x40 is about a quarter. Blending would leave grey at (2, 1), which the set comparison
  // cannot see; the OnlyBlackAndWhite check at the end would.
  picture.setPixel(1, 0, 0x40000000);  // mostly transparent: left alone
  TSurfaceCanvas canvas(5, 4);
  canvas.InvertRect(QRect(3, 0, 2, 4));  // columns 3 and 4 black beforehand
  canvas.DrawMasked(1, 1, picture);
  // (1, 1) and (3, 2) from the opaque pixels; the transparent ones leave white (2, 1), (1, 2),
  // (2, 2) white and black (3, 1) black.
  EXPECT_EQ(BlackPixels(canvas.Image()),
            (Points{{1, 1}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}}));
  // Only the picture's top left pixel lands on the 5 by 4 surface.
  canvas.DrawMasked(4, 3, picture);  // cut off at the edge
  EXPECT_TRUE(OnlyBlackAndWhite(canvas.Image()));
}

TEST(SurfaceCanvasTest, PanelFontIsInstalled) {
  QString why;
  ASSERT_TRUE(TSurfaceCanvas::PanelFontAvailable(&why)) << why.toStdString();
}

TEST(SurfaceCanvasTest, TextGoesOnAWhiteBackgroundAndLeavesThePenAtItsRightEnd) {
  TSurfaceCanvas canvas(128, 32);
  // On black, the white background of the text shows exactly which cell TextOut painted.
  canvas.InvertRect(QRect(0, 0, 128, 32));  // all black
  canvas.TextOut(5, 7, QStringLiteral("Velquon"));
  const int width = canvas.TextWidth(QStringLiteral("Velquon"));
  const int height = canvas.TextHeight();
  EXPECT_EQ(canvas.PenPos(), QPoint(5 + width, 7));
  EXPECT_GT(width, 20);
  EXPECT_LE(height, 13);
  const QImage& image = canvas.Image();
  int white = 0;
  int inkInside = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool inside = x >= 5 && x < 5 + width && y >= 7 && y < 7 + height;
      if (!inside) {
        // ASSERT stops at the first stray pixel instead of reporting up to 4096 of them.
        ASSERT_EQ(image.pixel(x, y), kBlack) << "outside the text cell at " << x << "," << y;
      } else if (image.pixel(x, y) == kWhite) {
        ++white;
      } else {
        ++inkInside;
      }
    }
  EXPECT_GT(white, inkInside);  // mostly background, with the letters in it
  EXPECT_GT(inkInside, 30);
  EXPECT_TRUE(OnlyBlackAndWhite(image));
}

TEST(SurfaceCanvasTest, BoldCaptionsFitTheirThirteenRowsInBlackAndWhite) {
  for (const char* caption : kMenuCaptions) {
    SCOPED_TRACE(caption);
    // Larger than the limits tested below, so ink under row 12 shows up rather than being cut off.
    TSurfaceCanvas canvas(160, 24);
    canvas.SetBold(true);
    canvas.TextOut(0, 0, QString::fromLatin1(caption));
    EXPECT_TRUE(OnlyBlackAndWhite(canvas.Image()));
    const auto [first, last] = InkRows(canvas.Image());
    // InkRows gives -1 for an empty picture, so this also demands that something was drawn.
    EXPECT_GE(first, 0);
    EXPECT_LE(last, 12);
    // Legible on the panel: the widest caption still fits its 128 columns.
    EXPECT_LE(canvas.PenPos().x(), 128);
  }
}

TEST(SurfaceCanvasTest, BoldIsHeavierThanRegular) {
  TSurfaceCanvas regular(128, 16);
  TSurfaceCanvas bold(128, 16);
  bold.SetBold(true);
  regular.TextOut(0, 0, QStringLiteral("Media Player"));
  bold.TextOut(0, 0, QStringLiteral("Media Player"));
  // The margin is added on the right because sizes are unsigned: subtracting could wrap round to a
  // huge number.
  EXPECT_GT(BlackPixels(bold.Image()).size(), BlackPixels(regular.Image()).size() + 20);
}

TEST(RandomGeneratorTest, StaysBelowItsBoundAndRepeatsItsSequenceInEveryNewGenerator) {
  TRandomGenerator first;
  TRandomGenerator second;
  std::vector<int> a;
  std::vector<int> b;
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    // The bounds alternate, 500 draws each, so the two generators must also agree when the bound
    // changes between calls.
    const int bound = i % 2 ? 64 : 128;
    a.push_back(first.Next(bound));
    b.push_back(second.Next(bound));
    ASSERT_GE(a.back(), 0);
    ASSERT_LT(a.back(), bound);
    // Only draws below 128 count towards the spread, so more than 100 of 128 possible values must
    // turn up in 500 draws.
    if (bound == 128) seen.insert(a.back());
  }
  EXPECT_EQ(a, b);
  EXPECT_GT(seen.size(), 100u);  // spread over the range, not stuck
  // With a bound of 1, zero is the only value allowed.
  EXPECT_EQ(first.Next(1), 0);
}

}  // namespace
