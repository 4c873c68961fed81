#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Fitting a picture of any size to the panel's 128x64 glass. A picture is scaled to fit, keeping
// its aspect ratio, and centred: enlarged by repeating pixels (pixel art and icons stay crisp),
// reduced by averaging the source pixels under each fitted pixel (each weighted by how much of it
// lies under). Colours count by their brightness (11:16:5 of red, green and blue); transparent
// parts show the ground, which is clear glass, as are the margins around a picture that does not
// fill the glass. Plain values and pure functions: no I/O, any thread.
namespace picture {

inline constexpr int kWidth = 128;
inline constexpr int kHeight = 64;

// The layout of a picture's pixels: 8 bits a channel, alpha not premultiplied.
enum class PixelFormat { Grey, GreyAlpha, Rgb, Rgba };

int bytesPerPixel(PixelFormat format);

// A picture as rows of pixels. Stride is the distance in bytes from one row to the next, at
// least Width times the pixel's bytes. Pixels may be null for a picture without pixels (a width
// or height of 0).
struct PixelBuffer {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::Grey;
};

// A picture fitted to the glass before it is made one bit: Width x Height brightness values,
// row by row, 0 black (lit) to 255 white (clear), placed with its top left corner at (Left, Top)
// of the glass. Outside it the glass is clear.
struct GreyPicture {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<float> grey;

  float at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// The size a Width x Height picture is scaled to: the largest that fits 128x64 with the same
// aspect ratio, in whole pixels rounded down, at least 1x1.
struct FittedSize {
  int width;
  int height;
};
FittedSize fittedSize(int width, int height);

// The picture fitted to the glass. With Invert, dark parts of the picture are clear and light
// parts lit (transparent parts and the margins stay clear). A picture without pixels gives an
// empty GreyPicture (the glass blank). Reads each source pixel once at most and keeps no copy of
// the picture, so that a huge picture costs no memory beyond its own. Throws
// std::invalid_argument for a negative size, a stride too short for a row, null pixels or a
// size whose bytes cannot be addressed.
GreyPicture fitToGlass(const PixelBuffer& picture, bool invert = false);

}  // namespace picture
