#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Report bytes as text: upper-case hex bytes separated by blanks ("02 C2 70 EF 00 00 00 00").
namespace tool {

std::string formatHexBytes(const quint8* bytes, std::size_t length);

// One byte written as one or two hex digits, either case; nullopt for anything else.
std::optional<quint8> parseHexByte(std::string_view token);

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> splitWords(std::string_view text);

}  // namespace tool
