#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The panel's input report for a received RC5 code, report ID kReportRc5 (0x0C):
//   byte 1  bits 0..5  command bits 0..5
//   byte 2  bits 0..4  address; bit 5 the toggle bit; bit 6 the field bit, which carries command
//                      bit 6 inverted (extended RC5)
// Constants and a pure decoder: no I/O, usable from any thread.
namespace protocol {

inline constexpr std::uint8_t kRc5CommandMask = 0x3F;  // byte 1
inline constexpr std::uint8_t kRc5AddressMask = 0x1F;  // byte 2
inline constexpr std::uint8_t kRc5ToggleBit = 0x20;    // byte 2
inline constexpr std::uint8_t kRc5FieldBit = 0x40;     // byte 2
inline constexpr std::uint8_t kRc5ExtendedCommandBit = 0x40;

struct Rc5Code {
  std::uint8_t address;  // 0..31
  std::uint8_t command;  // 0..127
  bool toggle;

  bool operator==(const Rc5Code&) const = default;
};

// The code an input report carries: ReportId is byte 0, Data the Size bytes after it. Nothing for
// a report of another ID or with fewer than the two bytes of a code word.
std::optional<Rc5Code> decodeRc5Report(std::uint8_t reportId, const std::uint8_t* data,
                                       std::size_t size);

}  // namespace protocol
