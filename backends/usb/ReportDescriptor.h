#pragma once

#include "backends/HidTypes.h"

#include <cstdint>

#include <cstddef>
#include <span>

namespace hid {

// What the capabilities record and the backend need to know of a HID report descriptor.
struct ReportDescriptorInfo {
  // Usage and UsagePage of the first top-level collection; for each report kind the length of its
  // longest report in bytes, plus one for the report ID byte (also where the descriptor declares
  // no report IDs), or 0 where the descriptor has no report of that kind. The other fields are 0.
  // All zero when the descriptor is malformed.
  HIDP_CAPS caps;
  // True when the descriptor declares report IDs: every report then starts with its ID byte on the
  // wire. False for a malformed descriptor.
  bool usesReportIds = false;
  // Null for a well-formed descriptor; otherwise why it was rejected (for messages and tests).
  const char* problem = nullptr;
};

// Parses the bytes of a HID report descriptor. Never reads outside `bytes`, runs in time linear in
// its length and uses bounded memory whatever the bytes are.
//
// A descriptor counts as malformed, and gives an all-zero result, when an item runs past the end,
// a report would be longer than the capabilities record can express (65534 bytes), a Report ID is
// 0 or above 255, global Push nests deeper than 32 or Pop finds nothing pushed, an End Collection
// has no open collection, or a collection is still open at the end. Unknown and reserved items are
// skipped, and so are long items and the zero bytes some devices append as padding.
ReportDescriptorInfo parseReportDescriptor(std::span<const std::uint8_t> bytes);

}  // namespace hid
