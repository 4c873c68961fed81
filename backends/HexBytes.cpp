/*
 * Looks up each byte's high and low half as one digit each, so 0x2C gives "2C"; zero length gives
 * empty text.
 */
#include "backends/HexBytes.h"

namespace hid {

std::string formatHexBytes(const std::uint8_t* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    if (i) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace hid
