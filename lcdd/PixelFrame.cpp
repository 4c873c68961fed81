#include "lcdd/PixelFrame.h"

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
  if (left >= right || top >= bottom) return;
  // Page by page: the rows of the rectangle in one page are one mask on each of its column bytes.
  for (int page = top >> 3; page <= (bottom - 1) >> 3; ++page) {
    const int first = std::max(top, page * 8) - page * 8;
    const int last = std::min(bottom, page * 8 + 8) - page * 8;  // one past
    const auto mask = static_cast<std::uint8_t>((0xFFu << first) & (0xFFu >> (8 - last)));
    std::uint8_t* bytes = &FBytes[static_cast<std::size_t>(page * kWidth)];
    for (int column = left; column < right; ++column)
      bytes[column] = on ? static_cast<std::uint8_t>(bytes[column] | mask)
                         : static_cast<std::uint8_t>(bytes[column] & ~mask);
  }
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
