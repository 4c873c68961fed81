#include "protocol/PageFrame.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

PageFrame pageFrameFromRowBitsPortable(std::span<const std::uint8_t, kRowBitsBytes> rows) {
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

#if defined(__SSE2__)

namespace {

// Each 64-bit half of bits, an 8x8 block of bits (bit c of byte r), mirrored about its other
// diagonal: bit c of byte r goes to bit 7 - r of byte 7 - c.
__m128i flippedAboutAntiDiagonal(__m128i bits) {
  const __m128i k1 = _mm_set1_epi64x(static_cast<long long>(0xAA00AA00AA00AA00ull));
  const __m128i k2 = _mm_set1_epi64x(static_cast<long long>(0xCCCC0000CCCC0000ull));
  const __m128i k4 = _mm_set1_epi64x(static_cast<long long>(0xF0F0F0F00F0F0F0Full));
  __m128i t = _mm_xor_si128(bits, _mm_slli_epi64(bits, 36));
  bits = _mm_xor_si128(bits, _mm_and_si128(k4, _mm_xor_si128(t, _mm_srli_epi64(bits, 36))));
  t = _mm_and_si128(k2, _mm_xor_si128(bits, _mm_slli_epi64(bits, 18)));
  bits = _mm_xor_si128(bits, _mm_xor_si128(t, _mm_srli_epi64(t, 18)));
  t = _mm_and_si128(k1, _mm_xor_si128(bits, _mm_slli_epi64(bits, 9)));
  return _mm_xor_si128(bits, _mm_xor_si128(t, _mm_srli_epi64(t, 9)));
}

}  // namespace

// A page's eight rows of 16 bytes are interleaved so that each vector holds the eight rows of two
// row bytes, row r at byte 7 - r (and at 15 - r for the second). Pixel x of row r is bit 7 - x
// of byte 7 - r there; mirrored about the block's other diagonal it is bit r of byte x: the
// block's eight column bytes, in the order the glass takes them.
PageFrame pageFrameFromRowBits(std::span<const std::uint8_t, kRowBitsBytes> rows) {
  PageFrame frame;
  for (int page = 0; page < kPages; ++page) {
    const std::uint8_t* pageRows = rows.data() + page * 8 * kRowBytes;
    // Bottom row first.
    __m128i row[8];
    for (int r = 0; r < 8; ++r)
      row[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pageRows + (7 - r) * kRowBytes));
    // Two rows byte by byte, for row bytes 0-7 and 8-15.
    __m128i pairs[8];
    for (int r = 0; r < 8; r += 2) {
      pairs[r] = _mm_unpacklo_epi8(row[r], row[r + 1]);
      pairs[r + 1] = _mm_unpackhi_epi8(row[r], row[r + 1]);
    }
    // Four rows, four row bytes a vector: row bytes 0-3, 4-7, 8-11, 12-15 of the first four rows,
    // then of the last four.
    __m128i quads[8];
    for (int half = 0; half < 2; ++half) {
      const __m128i* two = pairs + 4 * half;
      quads[4 * half + 0] = _mm_unpacklo_epi16(two[0], two[2]);
      quads[4 * half + 1] = _mm_unpackhi_epi16(two[0], two[2]);
      quads[4 * half + 2] = _mm_unpacklo_epi16(two[1], two[3]);
      quads[4 * half + 3] = _mm_unpackhi_epi16(two[1], two[3]);
    }
    std::uint8_t* columns = frame.data() + page * kWidth;
    for (int q = 0; q < 4; ++q) {
      // Row bytes 4q and 4q + 1, then 4q + 2 and 4q + 3, each with its eight rows.
      const __m128i blocks[2] = {_mm_unpacklo_epi32(quads[q], quads[4 + q]),
                                 _mm_unpackhi_epi32(quads[q], quads[4 + q])};
      for (int k = 0; k < 2; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 8 * (4 * q + 2 * k)),
                         flippedAboutAntiDiagonal(blocks[k]));
    }
  }
  return frame;
}

#else

PageFrame pageFrameFromRowBits(std::span<const std::uint8_t, kRowBitsBytes> rows) {
  return pageFrameFromRowBitsPortable(rows);
}

#endif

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
