#pragma once

// Test support: bytes written as a list of numbers, as reports and frames are read in a trace.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

// Bytes({0x0C, 0x14, 0x40}): the bytes 0C 14 40.
inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

}  // namespace testsupport
