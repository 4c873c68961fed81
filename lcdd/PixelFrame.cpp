#include "PixelFrame.h"

#include <algorithm>

namespace lcdd {

void PixelFrame::fill(int x, int y, int width, int height, bool on) {
  const int left = std::max(x, 0);
  const int right = std::min(x + width, kWidth);
  const int top = std::max(y, 0);
  const int bottom = std::min(y + height, kHeight);
  for (int row = top; row < bottom; ++row)
    for (int column = left; column < right; ++column) set(column, row, on);
}

void PixelFrame::orColumn(int x, int top, std::uint8_t bits) {
  if (x < 0 || x >= kWidth || bits == 0) return;
  if (top >= 0 && (top & 7) == 0 && top < kHeight) {
    FBytes[(top >> 3) * kWidth + x] |= bits;  // the common case: a cell on a page
    return;
  }
  for (int r = 0; r < 8; ++r)
    if (bits >> r & 1) set(x, top + r, true);
}

}  // namespace lcdd
