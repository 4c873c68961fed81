#include "emulator/Ks0108.h"

#include <stdexcept>

namespace emulator {

namespace {

void checkRow(int row) {
  if (row < 0 || row >= Ks0108::kRows) throw std::out_of_range("KS0108 row out of range");
}

}  // namespace

bool Ks0108::writeInstruction(std::uint8_t instruction) {
  using enum protocol::Ks0108Instruction::Kind;
  const protocol::Ks0108Instruction decoded = protocol::decodeInstruction(instruction);
  switch (decoded.kind) {
    case Display:
      FDisplayOn = decoded.operand != 0;
      return true;
    case YAddress:
      FYAddress = decoded.operand;
      return true;
    case Page:
      FPage = decoded.operand;
      return true;
    case StartLine:
      FStartLine = decoded.operand;
      return true;
    case Unknown:
      break;
  }
  return false;
}

void Ks0108::writeData(std::uint8_t data) {
  FRam[FPage][FYAddress] = data;
  FYAddress = (FYAddress + 1) % kColumns;
}

std::uint8_t Ks0108::ramByte(int page, int column) const {
  return FRam.at(page).at(column);
}

bool Ks0108::ramPixel(int column, int row) const {
  checkRow(row);
  return (ramByte(row / 8, column) >> (row % 8)) & 0x01;
}

bool Ks0108::glassPixel(int column, int glassRow) const {
  checkRow(glassRow);
  return (glassByte(glassRow / 8, column) >> (glassRow % 8)) & 0x01;
}

std::uint8_t Ks0108::glassByte(int page, int column) const {
  if (page < 0 || page >= kPages) throw std::out_of_range("KS0108 page out of range");
  if (!FDisplayOn) return 0;
  // Glass row g shows RAM row (g + start line) mod 64, so the byte's eight rows start inside one
  // RAM byte and, unless the start line is a multiple of 8, run on into the next page's byte.
  const int firstRow = (page * 8 + FStartLine) % kRows;
  const int ramPage = firstRow / 8;
  const int shift = firstRow % 8;
  const unsigned fromFirst = ramByte(ramPage, column) >> shift;
  if (shift == 0) return static_cast<std::uint8_t>(fromFirst);
  const unsigned fromNext = static_cast<unsigned>(ramByte((ramPage + 1) % kPages, column))
                            << (8 - shift);
  return static_cast<std::uint8_t>(fromFirst | fromNext);
}

}  // namespace emulator
