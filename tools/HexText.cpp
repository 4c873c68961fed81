/*
 * Turns hex text into bytes, USB IDs into text and lines into words; bad hex gives nullopt instead
 * of an exception.
 */
#include "tools/HexText.h"

#include <cstdio>

namespace tool {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<quint8> parseHexByte(std::string_view token) {
  if (token.empty() || token.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : token) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    // "7f" gives 7, then 7 * 16 + 15 = 127; with two digits at most, the value stays within 255.
    value = value * 16 + digit;
  }
  return static_cast<quint8>(value);
}

std::string formatUsbIds(quint16 vendorId, quint16 productId) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", vendorId, productId);
  return text;
}

// The words are views into the given text, which must outlive them.
std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Blanks at the end of the text leave i equal to start, so they add no empty word.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace tool
