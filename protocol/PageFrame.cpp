#include "protocol/PageFrame.h"

namespace protocol {

namespace {

constexpr int kRowBytes = kWidth / 8;

// The bits of a byte in the opposite order.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (value >> bit & 1) reversed |= 0x80 >> bit;
    table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}();

}  // namespace

PageFrame pageFrameFromRowBits(std::span<const std::uint8_t, kRowBitsBytes> rows) {
  PageFrame frame{};
  for (int page = 0; page < kPages; ++page) {
    std::uint8_t* columns = &frame[static_cast<std::size_t>(page * kWidth)];
    for (int r = 0; r < 8; ++r) {
      const std::uint8_t* row = &rows[static_cast<std::size_t>((8 * page + r) * kRowBytes)];
      const auto bit = static_cast<std::uint8_t>(1u << r);
      for (int byte = 0; byte < kRowBytes; ++byte) {
        const std::uint8_t pixels = row[byte];
        if (pixels == 0) continue;
        std::uint8_t* column = columns + 8 * byte;
        for (int x = 0; x < 8; ++x)
          if (pixels & (0x80 >> x)) column[x] |= bit;
      }
    }
  }
  return frame;
}

std::array<std::uint8_t, kRowBitsBytes> rowBitsFromPageFrame(const PageFrame& frame) {
  std::array<std::uint8_t, kRowBitsBytes> rows{};
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* columns = &frame[static_cast<std::size_t>((y >> 3) * kWidth)];
    const int bit = y & 7;
    std::uint8_t* row = &rows[static_cast<std::size_t>(y * kRowBytes)];
    for (int x = 0; x < kWidth; ++x)
      if (columns[x] >> bit & 1) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  return rows;
}

PageFrame rotated180(const PageFrame& frame) {
  // Column c of page p goes to column 127 - c of page 7 - p, its rows upside down.
  PageFrame turned;
  for (std::size_t i = 0; i < frame.size(); ++i) turned[frame.size() - 1 - i] = kReversed[frame[i]];
  return turned;
}

}  // namespace protocol
