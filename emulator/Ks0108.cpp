#include "Ks0108.h"

#include <stdexcept>

namespace emulator {

namespace {

void checkRow(int row) {
  if (row < 0 || row >= Ks0108::kRows) throw std::out_of_range("KS0108 row out of range");
}

}  // namespace

bool Ks0108::writeInstruction(quint8 instruction) {
  if ((instruction & 0xFE) == 0x3E) {  // 0011 111D: display on/off
    FDisplayOn = (instruction & 0x01) != 0;
  } else if ((instruction & 0xC0) == 0x40) {  // 01YY YYYY: Y address
    FYAddress = instruction & 0x3F;
  } else if ((instruction & 0xF8) == 0xB8) {  // 1011 1PPP: page
    FPage = instruction & 0x07;
  } else if ((instruction & 0xC0) == 0xC0) {  // 11LL LLLL: display start line
    FStartLine = instruction & 0x3F;
  } else {
    return false;
  }
  return true;
}

void Ks0108::writeData(quint8 data) {
  FRam[FPage][FYAddress] = data;
  FYAddress = (FYAddress + 1) % kColumns;
}

quint8 Ks0108::ramByte(int page, int column) const {
  return FRam.at(page).at(column);
}

bool Ks0108::ramPixel(int column, int row) const {
  checkRow(row);
  return (ramByte(row / 8, column) >> (row % 8)) & 0x01;
}

bool Ks0108::glassPixel(int column, int glassRow) const {
  checkRow(glassRow);
  return FDisplayOn && ramPixel(column, (glassRow + FStartLine) % kRows);
}

}  // namespace emulator
