#pragma once

#include "protocol/Ks0108.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

// The panel's glass: 128 columns by 64 rows, two column controllers of 64 columns each, eight
// pages of eight rows.
inline constexpr int kHalfWidth = kControllerColumns;
inline constexpr int kWidth = kControllerCount * kHalfWidth;
inline constexpr int kHeight = kControllerRows;
inline constexpr int kPages = kControllerPages;

// A 128x64 picture as one colour value a pixel, row by row. A pixel is lit when its value is
// exactly 0; any other value is unlit, and two pictures differ where their values differ. A plain
// value type: no I/O, no allocation, no locking.
class ColorGrid {
 public:
  std::uint32_t at(int x, int y) const { return FValues[index(x, y)]; }
  std::uint32_t* row(int y) { return &FValues[index(0, y)]; }
  const std::uint32_t* row(int y) const { return &FValues[index(0, y)]; }
  void fill(std::uint32_t value) { FValues.fill(value); }

 private:
  static std::size_t index(int x, int y) { return static_cast<std::size_t>(y * kWidth + x); }

  std::array<std::uint32_t, kWidth * kHeight> FValues;
};

}  // namespace protocol
