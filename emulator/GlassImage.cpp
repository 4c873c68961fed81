/*
 * Unpacks the glass's column bytes into 32-bit pixels, row by row, so eight successive rows read
 * the same 128 bytes, each at its own bit.
 */
#include "emulator/GlassImage.h"

namespace emulator {

namespace {

constexpr QRgb kLit = 0xFF000000;
constexpr QRgb kUnlit = 0xFFFFFFFF;

}  // namespace

QImage glassImage(const protocol::PageFrame& glass) {
  QImage image(protocol::kWidth, protocol::kHeight, QImage::Format_RGB32);
  for (int y = 0; y < protocol::kHeight; ++y) {
    // Row 13, for example, reads bit 5 of the bytes from index 128 on.
    const std::uint8_t* columns = &glass[static_cast<std::size_t>(y / 8 * protocol::kWidth)];
    const int bit = y % 8;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < protocol::kWidth; ++x) line[x] = (columns[x] >> bit) & 0x01 ? kLit : kUnlit;
  }
  return image;
}

}  // namespace emulator
