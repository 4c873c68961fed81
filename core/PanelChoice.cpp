#include "PanelChoice.h"

#include "protocol/PanelIds.h"

namespace core {

bool PanelChoice::matches(hid::Backend& backend, const hid::InterfaceInfo& info) const {
  if (!path.empty() && info.path != path && info.location != path) return false;
  if (!serial.empty() && info.serialNumber != serial) return false;
  return protocol::isPanelInterface(info.vendorId, info.productId, [&] {
    return backend.capabilities(info).InputReportByteLength;
  });
}

std::string PanelChoice::describe() const {
  if (!path.empty() && !serial.empty())
    return "the panel at " + path + " with serial number " + serial;
  if (!path.empty()) return "the panel at " + path;
  if (!serial.empty()) return "the panel with serial number " + serial;
  return "a panel";
}

}  // namespace core
