#include "PixelFrame.h"

#include <algorithm>

namespace lcdd {

void PixelFrame::fill(int x, int y, int width, int height, bool on) {
  // The far edges in 64 bits: x + width may lie beyond the int range.
  const int left = std::clamp(x, 0, kWidth);
  const int right = static_cast<int>(
      std::clamp(static_cast<long long>(x) + width, 0LL, static_cast<long long>(kWidth)));
  const int top = std::clamp(y, 0, kHeight);
  const int bottom = static_cast<int>(
      std::clamp(static_cast<long long>(y) + height, 0LL, static_cast<long long>(kHeight)));
  for (int row = top; row < bottom; ++row)
    for (int column = left; column < right; ++column) set(column, row, on);
}

void PixelFrame::orColumn(int x, int top, std::uint8_t bits) {
  if (x < 0 || x >= kWidth || bits == 0 || top >= kHeight || top <= -8) return;
  if (top >= 0 && (top & 7) == 0) {
    FBytes[(top >> 3) * kWidth + x] |= bits;  // the common case: a cell on a page
    return;
  }
  for (int r = 0; r < 8; ++r)
    if (bits >> r & 1) set(x, top + r, true);
}

}  // namespace lcdd
