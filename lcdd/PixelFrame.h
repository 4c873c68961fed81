#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace lcdd {

// A 128x64 picture of lit and unlit pixels, laid out as the panel's glass is addressed: eight
// pages of eight rows, one byte a column and page, bit r for row 8 * page + r. Drawing outside
// the picture is clipped.
class PixelFrame {
 public:
  static constexpr int kWidth = 128;
  static constexpr int kHeight = 64;
  static constexpr int kPages = kHeight / 8;
  using Bytes = std::array<std::uint8_t, kWidth * kPages>;

  PixelFrame() { clear(); }

  void clear() { FBytes.fill(0); }
  bool lit(int x, int y) const {
    return contains(x, y) && (FBytes[byteIndex(x, y)] >> (y & 7) & 1) != 0;
  }
  void set(int x, int y, bool on) {
    if (!contains(x, y)) return;
    const auto bit = static_cast<std::uint8_t>(1u << (y & 7));
    if (on)
      FBytes[byteIndex(x, y)] |= bit;
    else
      FBytes[byteIndex(x, y)] &= static_cast<std::uint8_t>(~bit);
  }
  // Sets (On) or clears the pixels of the rectangle, clipped to the picture; any int will do.
  void fill(int x, int y, int width, int height, bool on);
  // The byte of one column and page: bit r is row 8 * page + r.
  std::uint8_t columnByte(int x, int page) const { return FBytes[page * kWidth + x]; }
  // Sets the bytes of Count columns from X (0..127, X + Count at most 128) on page 0..7 as a
  // whole.
  void setColumnBytes(int x, int page, const std::uint8_t* bits, int count) {
    std::copy_n(bits, count, &FBytes[static_cast<std::size_t>(page * kWidth + x)]);
  }
  // Ors Bits (bit r for row Top + r, r = 0..7) into column X; rows outside the picture are
  // dropped, whatever X and Top.
  void orColumn(int x, int top, std::uint8_t bits);

  const Bytes& bytes() const { return FBytes; }
  bool operator==(const PixelFrame&) const = default;

 private:
  static bool contains(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }
  static int byteIndex(int x, int y) { return (y >> 3) * kWidth + x; }

  Bytes FBytes;
};

}  // namespace lcdd
