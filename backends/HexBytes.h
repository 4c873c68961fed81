#pragma once

#include <cstdint>

#include <cstddef>
#include <string>

namespace hid {

// Report bytes as text: upper-case hex bytes separated by blanks ("02 C2 70 EF 00 00 00 00"), as
// traces, logs and error messages show them.
std::string formatHexBytes(const std::uint8_t* bytes, std::size_t length);

}  // namespace hid
