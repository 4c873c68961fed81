#pragma once

#include <cstddef>
#include <cstdint>

// The USB IDs of the panel's special-mode HID interface and its report length. Constants only:
// no I/O, usable from any thread.
namespace protocol {

inline constexpr std::uint16_t kPanelVendor = 0x07C0;
// The special-mode interface's product ID with the panel's own vendor ID.
inline constexpr std::uint16_t kPanelProduct = 0x1500;
// The special-mode interface's product ID with whatever vendor ID the controller carries.
inline constexpr std::uint16_t kPanelProductAnyVendor = 0x1501;
// Input and output reports of the special-mode interface have this many bytes, the report ID
// (byte 0) included.
inline constexpr std::size_t kReportLength = 8;

// Whether vendor and product name the panel's special-mode interface: 07C0:1500, or xxxx:1501.
constexpr bool isPanelIds(std::uint16_t vendor, std::uint16_t product) {
  return (vendor == kPanelVendor && product == kPanelProduct) || product == kPanelProductAnyVendor;
}

// Whether an interface is the panel's special-mode interface: the panel's IDs, and input reports
// of kReportLength bytes (the panel's other interface has shorter ones). InputReportLength is
// asked only once the IDs match, since reading an interface's capabilities may open it: the
// predicate opens no device of another kind.
template <typename LengthReader>
bool isPanelInterface(std::uint16_t vendor, std::uint16_t product,
                      LengthReader&& inputReportLength) {
  return isPanelIds(vendor, product) && inputReportLength() == kReportLength;
}

}  // namespace protocol
