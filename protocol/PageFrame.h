#pragma once

#include "protocol/ColorGrid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// A 128x64 one-bit picture laid out as the glass is addressed: eight pages of 128 column bytes,
// page by page, bit r of a column byte the pixel of row 8 * page + r, set where the pixel is lit.
// The frame transfer sends these bytes as they are, so a picture kept in this form costs nothing
// to compare or to send. Plain values and pure functions: no I/O, no allocation, any thread.
namespace protocol {

using PageFrame = std::array<std::uint8_t, kWidth * kPages>;

// A picture of 64 rows of 16 bytes, top row first, each byte eight pixels with the most
// significant bit leftmost, a set bit lit: the packed one-bit form of image libraries (Pillow's
// mode "1" tobytes(), PBM). Its byte count.
inline constexpr std::size_t kRowBitsBytes = kWidth / 8 * kHeight;

// The rows' picture in the glass's layout.
PageFrame pageFrameFromRowBits(std::span<const std::uint8_t, kRowBitsBytes> rows);
// The same without vector instructions: what pageFrameFromRowBits does where the processor has
// none it uses (SSE2), here for every host so that both can be compared.
PageFrame pageFrameFromRowBitsPortable(std::span<const std::uint8_t, kRowBitsBytes> rows);
// The glass's picture as rows (the inverse of pageFrameFromRowBits).
std::array<std::uint8_t, kRowBitsBytes> rowBitsFromPageFrame(const PageFrame& frame);

// The picture turned by 180 degrees.
PageFrame rotated180(const PageFrame& frame);

}  // namespace protocol
