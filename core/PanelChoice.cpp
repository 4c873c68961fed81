/*
 * Tests a listed interface against the choice's path and serial first, so that the backend is
 * asked only about one the choice names, and words that choice for messages.
 */
#include "core/PanelChoice.h"

#include "protocol/PanelIds.h"

namespace core {

PanelChoice::Match PanelChoice::match(hid::Backend& backend, const hid::InterfaceInfo& info) const {
  // PanelSession puts a location in path to find its panel again after a new plug-in.
  if (!path.empty() && info.path != path && info.location != path) return Match::No;
  if (!serial.empty() && info.serialNumber != serial) return Match::No;
  std::size_t length = 0;
  if (protocol::isPanelInterface(info.vendorId, info.productId, [&] {
        length = backend.capabilities(info).InputReportByteLength;
        return length;
      }))
    return Match::Panel;
  // A nonzero length turned down above was readable, so the answer is No; only 0 leaves it open.
  return protocol::isPanelIds(info.vendorId, info.productId) && length == 0 ? Match::Unreadable
                                                                            : Match::No;
}

std::string PanelChoice::describe() const {
  if (!path.empty() && !serial.empty())
    return "the panel at " + path + " with serial number " + serial;
  if (!path.empty()) return "the panel at " + path;
  if (!serial.empty()) return "the panel with serial number " + serial;
  return "a panel";
}

}  // namespace core
