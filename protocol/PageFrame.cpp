#include "protocol/PageFrame.h"

#include <bit>
#include <cstring>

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

// A row byte's eight pixels spread over eight bytes, pixel x (bit 7 - x) to bit 0 of byte x: the
// column bytes of the eight columns for a row at bit 0, so that Spread[row] << r puts row r's
// pixels into their columns. Byte x is stored at address x: the eight column bytes of a block are
// the eight bytes of the sum in memory order (the host's byte order, little-endian here).
constexpr std::array<std::uint64_t, 256> kSpread = [] {
  std::array<std::uint64_t, 256> table{};
  for (int value = 0; value < 256; ++value)
    for (int x = 0; x < 8; ++x)
      if (value & (0x80 >> x)) table[static_cast<std::size_t>(value)] |= std::uint64_t{1} << (8 * x);
  return table;
}();

static_assert(std::endian::native == std::endian::little,
              "the spread table's bytes are stored in memory order");

}  // namespace

PageFrame pageFrameFromRowBits(std::span<const std::uint8_t, kRowBitsBytes> rows) {
  PageFrame frame;
  for (int page = 0; page < kPages; ++page) {
    const std::uint8_t* pageRows = rows.data() + page * 8 * kRowBytes;
    std::uint8_t* columns = frame.data() + page * kWidth;
    for (int byte = 0; byte < kRowBytes; ++byte) {
      std::uint64_t block = 0;
      for (int r = 0; r < 8; ++r) block |= kSpread[pageRows[r * kRowBytes + byte]] << r;
      std::memcpy(columns + 8 * byte, &block, sizeof block);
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
