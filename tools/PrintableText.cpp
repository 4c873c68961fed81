/*
 * Makes arbitrary bytes fit for a message by walking them once, copying what is printable and
 * escaping the rest. Both public functions share that walk and compare the bytes it consumed with
 * the text's size to see whether it was cut.
 */
#include "tools/PrintableText.h"

#include <cstdio>

namespace tool {

namespace {

// The length of the valid UTF-8 sequence of a printable character (U+00A0 and above; the C1
// controls U+0080..U+009F count as controls) at the start of text; 0 for anything else.
std::size_t printableUtf8Length(std::string_view text) {
  // text must not be empty, as the lead byte is read before any size check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Indexed by sequence length, this refuses overlong forms: E0 80 80 decodes to 0, below the
  // 0x800 that three bytes must reach. E2 82 AC gives 0x20AC and passes.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code < 0xA0) return 0;
  return length;
}

// The first kShownCharacters characters of the text, escaped; sets consumed to the bytes they took.
std::string escapedStart(std::string_view text, std::size_t& consumed) {
  std::string shown;
  std::size_t i = 0;
  std::size_t characters = 0;
  while (i < text.size() && characters < kShownCharacters) {
    // Counts characters of the original, so an escape such as \x1B uses up one of the 60, not
    // four.
    ++characters;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\' || c == '"') shown += '\\';
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    // At 0 the lead byte alone is escaped below and the walk resumes at the next byte, so C2 85, a
    // C1 control, becomes \xC2\x85.
    if (const std::size_t length = c >= 0x80 ? printableUtf8Length(text.substr(i)) : 0) {
      shown.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '\t':
        shown += "\\t";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\r':
        shown += "\\r";
        break;
      default: {
        // Backslash, x, two digits and the terminating NUL.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        shown += escape;
      }
    }
    ++i;
  }
  consumed = i;
  return shown;
}

std::string lengthNote(std::string_view text) {
  return " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string printableText(std::string_view text) {
  std::size_t consumed = 0;
  std::string shown = escapedStart(text, consumed);
  if (consumed < text.size()) shown += "..." + lengthNote(text);
  return shown;
}

std::string quotedText(std::string_view text) {
  std::size_t consumed = 0;
  const std::string shown = escapedStart(text, consumed);
  if (consumed < text.size()) return "\"" + shown + "...\"" + lengthNote(text);
  return "\"" + shown + "\"";
}

}  // namespace tool
