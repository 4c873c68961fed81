#pragma once

#include "backends/HexBytes.h"

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Report bytes as text, and text as bytes.
namespace tool {

using hid::formatHexBytes;

// One byte written as one or two hex digits, either case; nullopt for anything else.
std::optional<quint8> parseHexByte(std::string_view token);

// A USB vendor and product ID pair as "07C0:1501".
std::string formatUsbIds(quint16 vendorId, quint16 productId);

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> splitWords(std::string_view text);

}  // namespace tool
