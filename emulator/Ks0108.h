#pragma once

#include "protocol/Ks0108.h"

#include <array>
#include <cstdint>

namespace emulator {

// One KS0108-type column controller: 64 columns by 64 rows of display RAM, written through its
// instruction and data registers, as protocol/Ks0108.h describes them. Power-up state: display off,
// start line 0, page 0, Y address 0, RAM all 0. A plain value: no Qt, no I/O, no allocation.
class Ks0108 {
 public:
  static constexpr int kColumns = protocol::kControllerColumns;
  static constexpr int kPages = protocol::kControllerPages;
  static constexpr int kRows = protocol::kControllerRows;

  // Carries out one instruction byte as protocol::decodeInstruction reads it: display off/on, set
  // Y address, set page, set display start line. Returns false, changing nothing, for a byte that
  // is no write instruction of the chip.
  bool writeInstruction(std::uint8_t instruction);
  // Writes one display data byte at the current page and Y address, then advances the Y address
  // by one (63 wraps to 0; the page stays). Bit r of the byte is RAM row 8 * page + r.
  void writeData(std::uint8_t data);

  bool isDisplayOn() const { return FDisplayOn; }
  int startLine() const { return FStartLine; }
  int page() const { return FPage; }
  int yAddress() const { return FYAddress; }

  // The queries below throw std::out_of_range for a page, column or row outside the chip.
  // The RAM byte at page 0..7, column 0..63.
  std::uint8_t ramByte(int page, int column) const;
  // Whether RAM row 0..63 of column 0..63 is set.
  bool ramPixel(int column, int row) const;
  // Whether glass row 0..63 of column 0..63 is lit: the display is on and RAM row
  // (glassRow + start line) mod 64 is set.
  bool glassPixel(int column, int glassRow) const;
  // Glass rows 8 * page .. 8 * page + 7 of column 0..63 at once, bit r for row 8 * page + r, each
  // lit as glassPixel tells.
  std::uint8_t glassByte(int page, int column) const;

  bool operator==(const Ks0108&) const = default;

 private:
  bool FDisplayOn = false;
  int FStartLine = 0;
  int FPage = 0;
  int FYAddress = 0;
  std::array<std::array<std::uint8_t, kColumns>, kPages> FRam{};
};

}  // namespace emulator
