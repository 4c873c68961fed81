#include "picture/Dithering.h"

#include <vector>

namespace picture {

namespace {

constexpr float kHalf = 128.0f;

// The 8x8 Bayer matrix: its entries spread evenly, so that every level of grey lights its share
// of each 8x8 block as evenly as it can (half of them as a checkerboard).
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

void light(Frame& frame, int x, int y) {
  frame[static_cast<std::size_t>(y * (kWidth / 8) + x / 8)] |=
      static_cast<std::uint8_t>(0x80u >> (x % 8));
}

}  // namespace

std::string_view ditherName(Dither dither) {
  switch (dither) {
    case Dither::None:
      return "none";
    case Dither::FloydSteinberg:
      return "fs";
    case Dither::Ordered:
      return "ordered";
  }
  return "none";
}

bool ditherFromName(std::string_view name, Dither& dither) {
  for (const Dither candidate : {Dither::None, Dither::FloydSteinberg, Dither::Ordered}) {
    if (name == ditherName(candidate)) {
      dither = candidate;
      return true;
    }
  }
  return false;
}

int bayerEntry(int x, int y) {
  return kBayer[y & 7][x & 7];
}

Frame dithered(const GreyPicture& picture, Dither dither) {
  Frame frame{};
  const int width = picture.width, height = picture.height;
  switch (dither) {
    case Dither::None:
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (picture.at(x, y) < kHalf) light(frame, picture.left + x, picture.top + y);
      break;
    case Dither::Ordered:
      for (int y = 0; y < height; ++y) {
        const int glassY = picture.top + y;
        for (int x = 0; x < width; ++x) {
          const int glassX = picture.left + x;
          const auto threshold = static_cast<float>(4 * bayerEntry(glassX, glassY) + 2);
          if (picture.at(x, y) < threshold) light(frame, glassX, glassY);
        }
      }
      break;
    case Dither::FloydSteinberg: {
      // This row's values with the errors brought to them, and the next row's errors; one spare
      // entry each side, so that the edges need no tests (what falls off the picture is lost).
      std::vector<float> current(static_cast<std::size_t>(width) + 2, 0.0f);
      std::vector<float> next(current.size(), 0.0f);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) current[x + 1] += picture.at(x, y);
        for (int x = 0; x < width; ++x) {
          const float value = current[x + 1];
          const bool lit = value < kHalf;
          if (lit) light(frame, picture.left + x, picture.top + y);
          const float error = value - (lit ? 0.0f : 255.0f);
          current[x + 2] += error * 7.0f / 16.0f;
          next[x] += error * 3.0f / 16.0f;
          next[x + 1] += error * 5.0f / 16.0f;
          next[x + 2] += error * 1.0f / 16.0f;
        }
        current.swap(next);
        std::fill(next.begin(), next.end(), 0.0f);
        current.front() = current.back() = 0.0f;
      }
      break;
    }
  }
  return frame;
}

Frame pictureFrame(const PixelBuffer& picture, Dither dither, bool invert) {
  return dithered(fitToGlass(picture, invert), dither);
}

}  // namespace picture
