#pragma once

#include "picture/PictureFit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Making a fitted picture one bit. Plain values and pure functions: no I/O, any thread.
namespace picture {

// 64 rows of 16 bytes, the top row first, each byte eight pixels with the most significant bit
// leftmost, a set bit lit (dark on the glass): the C interface's frame.
inline constexpr std::size_t kFrameBytes = kWidth / 8 * kHeight;
using Frame = std::array<std::uint8_t, kFrameBytes>;

enum class Dither {
  // Lit where darker than half brightness (below 128): sharp text and line art, no grey.
  None,
  // Floyd-Steinberg error diffusion, row by row from the left: each pixel's error (its
  // brightness less what it became, 0 or 255) goes 7/16 to the pixel on its right, 3/16, 5/16
  // and 1/16 to the three below it (below left, below, below right), within the picture. The
  // best grey tones for a still photo; a small change moves dots far around it.
  FloydSteinberg,
  // An 8x8 Bayer threshold matrix laid over the glass: a pixel is lit where its brightness is
  // below 4 * M + 2, M the matrix's entry (0 to 63) at its glass position modulo 8. Each pixel
  // depends on itself alone, so the still parts of moving pictures stay still.
  Ordered,
};

// "none", "fs" and "ordered", as the tool's --dither and Python's dither= name them.
std::string_view ditherName(Dither dither);
// The dither of such a name; false for another name.
bool ditherFromName(std::string_view name, Dither& dither);

// The glass's frame of a fitted picture: clear outside it.
Frame dithered(const GreyPicture& picture, Dither dither);

// The frame of a picture of any size and layout: fitToGlass() (which may throw), then dithered().
Frame pictureFrame(const PixelBuffer& picture, Dither dither, bool invert = false);

// The entry of the 8x8 Bayer matrix at (x, y) modulo 8: 0 to 63.
int bayerEntry(int x, int y);

}  // namespace picture
