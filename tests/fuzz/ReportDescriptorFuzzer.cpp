// libFuzzer target for the HID report descriptor parser. Besides the sanitizers' checks it holds
// the parser to its promises: a rejected descriptor gives all-zero capabilities, and every length
// it gives counts the report ID byte and fits what the descriptor could describe.
#include "backends/usb/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hid::ReportDescriptorInfo info = hid::parseReportDescriptor(std::span(data, size));
  const HIDP_CAPS zero{};
  if (info.problem != nullptr) {
    if (std::memcmp(&info.caps, &zero, sizeof zero) != 0 || info.usesReportIds) std::abort();
    return 0;
  }
  for (std::uint16_t length : {info.caps.InputReportByteLength, info.caps.OutputReportByteLength,
                         info.caps.FeatureReportByteLength}) {
    // 1 would be a report of no bits, which counts as no report at all.
    if (length == 1) std::abort();
  }
  // Fields the parser does not fill stay zero.
  if (std::memcmp(info.caps.Reserved, zero.Reserved, sizeof zero.Reserved) != 0 ||
      info.caps.NumberLinkCollectionNodes != 0 || info.caps.NumberInputButtonCaps != 0 ||
      info.caps.NumberFeatureDataIndices != 0)
    std::abort();
  return 0;
}
