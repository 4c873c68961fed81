/*
 * Unpacks a received code by masking its two bytes, keeping no state between reports.
 */
#include "protocol/Rc5Decoder.h"

#include "protocol/Reports.h"

namespace protocol {

std::optional<Rc5Code> decodeRc5Report(std::uint8_t reportId, const std::uint8_t* data,
                                       std::size_t size) {
  if (reportId != kReportRc5 || size < 2) return std::nullopt;
  const std::uint8_t lo = data[0];
  const std::uint8_t hi = data[1];
  // A clear field bit adds 64 to the command: lo 0x17 with hi 0x20 gives command 87, address 0,
  // toggle set.
  const bool extended = (hi & kRc5FieldBit) == 0;
  return Rc5Code{
      static_cast<std::uint8_t>(hi & kRc5AddressMask),
      static_cast<std::uint8_t>((lo & kRc5CommandMask) | (extended ? kRc5ExtendedCommandBit : 0)),
      (hi & kRc5ToggleBit) != 0};
}

}  // namespace protocol
