#pragma once

#include <cstdint>

// The KS0108-type column controller and how the panel wires two of them: the controller's
// geometry, its write instructions (built here and decoded here, so that what the frame transfer
// sends and what the panel model understands are one table), and the two chip selects on the I2C
// expander's outputs that choose the left or the right half of the glass. Constants and pure
// functions: no I/O, usable from any thread.
namespace protocol {

// One controller: 64 columns (its Y addresses) by 64 rows, in eight pages of eight rows. A data
// byte is one column of one page, bit r for row 8 * page + r.
inline constexpr int kControllerColumns = 64;
inline constexpr int kControllerPages = 8;
inline constexpr int kControllerRows = 8 * kControllerPages;
// The glass: two controllers side by side, the left for columns 0..63, the right for 64..127.
inline constexpr int kControllerCount = 2;

// Write instructions. The low bits of the last three carry their operand, in the bits of its mask.
inline constexpr std::uint8_t kDisplayOff = 0x3E;     // 0011 1110
inline constexpr std::uint8_t kDisplayOn = 0x3F;      // 0011 1111
inline constexpr std::uint8_t kSetYAddress = 0x40;    // 01YY YYYY: + column 0..63
inline constexpr std::uint8_t kSetPage = 0xB8;        // 1011 1PPP: + page 0..7
inline constexpr std::uint8_t kSetStartLine = 0xC0;   // 11LL LLLL: + line 0..63
inline constexpr std::uint8_t kDisplayOnBit = 0x01;   // of kDisplayOff / kDisplayOn
inline constexpr std::uint8_t kYAddressBits = 0x3F;   // of kSetYAddress
inline constexpr std::uint8_t kPageBits = 0x07;       // of kSetPage
inline constexpr std::uint8_t kStartLineBits = 0x3F;  // of kSetStartLine

constexpr std::uint8_t setYAddress(int column) {
  return static_cast<std::uint8_t>(kSetYAddress + column);
}
constexpr std::uint8_t setPage(int page) {
  return static_cast<std::uint8_t>(kSetPage + page);
}
constexpr std::uint8_t setStartLine(int line) {
  return static_cast<std::uint8_t>(kSetStartLine + line);
}

// A write instruction as the controller reads it: what it sets, and the operand (the display's
// state 0 off / 1 on, the Y address, the page or the start line). Unknown for a byte that is no
// write instruction of the chip.
struct Ks0108Instruction {
  enum class Kind { Display, YAddress, Page, StartLine, Unknown };
  Kind kind;
  int operand;
};

constexpr Ks0108Instruction decodeInstruction(std::uint8_t byte) {
  using enum Ks0108Instruction::Kind;
  const auto is = [byte](std::uint8_t opcode, std::uint8_t operandBits) {
    return (byte & ~operandBits) == (opcode & ~operandBits);
  };
  if (is(kDisplayOff, kDisplayOnBit)) return {Display, byte & kDisplayOnBit};
  if (is(kSetYAddress, kYAddressBits)) return {YAddress, byte & kYAddressBits};
  if (is(kSetPage, kPageBits)) return {Page, byte & kPageBits};
  if (is(kSetStartLine, kStartLineBits)) return {StartLine, byte & kStartLineBits};
  return {Unknown, 0};
}

// The chip selects on the expander's outputs: a controller takes the LCD's writes while its bit
// is 1.
inline constexpr std::uint8_t kChipSelectLeft = 0x10;   // columns 0..63
inline constexpr std::uint8_t kChipSelectRight = 0x20;  // columns 64..127

// The half (0 left, 1 right) that glass column 0..127 lies in, and its column in that
// controller.
constexpr int halfOfColumn(int glassColumn) {
  return glassColumn / kControllerColumns;
}
constexpr int columnInHalf(int glassColumn) {
  return glassColumn % kControllerColumns;
}

// Whether the outputs select the controller of half 0 (left) or 1 (right).
constexpr bool isHalfSelected(std::uint8_t outputs, int half) {
  return (outputs & (half == 0 ? kChipSelectLeft : kChipSelectRight)) != 0;
}

// The outputs with exactly one column controller selected: half 0 the left, 1 the right.
constexpr std::uint8_t withHalfSelected(std::uint8_t outputs, int half) {
  return static_cast<std::uint8_t>((outputs & ~(kChipSelectLeft | kChipSelectRight)) |
                                   (half == 0 ? kChipSelectLeft : kChipSelectRight));
}

// The outputs with both column controllers selected, for writes that go to both alike.
constexpr std::uint8_t withBothHalvesSelected(std::uint8_t outputs) {
  return static_cast<std::uint8_t>(outputs | kChipSelectLeft | kChipSelectRight);
}

}  // namespace protocol
