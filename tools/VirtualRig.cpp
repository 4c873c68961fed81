/*
 * Keeps the virtual interfaces in the order they were plugged in, each with its own emulated
 * panel. Unplugging goes through the backend and leaves the entry in the list, so numbers are not
 * used again. The lookups ask the device itself whether it is still plugged in.
 */
#include "tools/VirtualRig.h"

#include "emulator/VirtualPanelDevice.h"
#include "tools/ToolError.h"

namespace tool {

VirtualRig::VirtualRig() : FBackend(std::make_shared<hid::VirtualHidBackend>()) {}

// The delegated constructor has made the backend by the time plug() needs it.
VirtualRig::VirtualRig(VirtualMode mode) : VirtualRig() {
  if (mode == VirtualMode::OnePanel)
    plug(emulator::VirtualPanel::kVendorId, emulator::VirtualPanel::kProductId,
         emulator::VirtualPanel::kReportLength);
}

void VirtualRig::plug(quint16 vendorId, quint16 productId, quint16 inputReportLength) {
  Interface plugged;
  // Numbers start at 1 and stay one above the index: the third interface is number 3 at index 2.
  plugged.number = static_cast<int>(FInterfaces.size()) + 1;
  plugged.panel = std::make_shared<emulator::VirtualPanel>();
  // The controllers learn of the interface only when their event loop next runs, so the panel
  // is connected before anything can be written to it.
  plugged.device = FBackend->plug(vendorId, productId, inputReportLength);
  emulator::connectPanel(*plugged.device, plugged.panel);
  FInterfaces.push_back(plugged);
}

void VirtualRig::unplug(int number) {
  // 0 means the lowest-numbered interface still plugged in.
  if (number == 0) {
    const Interface* first = firstPlugged();
    if (!first) throw ToolError("no virtual interface is plugged in");
    number = first->number;
  }
  if (number < 1 || number > static_cast<int>(FInterfaces.size()))
    throw ToolError("there is no virtual interface " + std::to_string(number) + " (" +
                    std::to_string(FInterfaces.size()) + " plugged in so far)");
  const Interface& target = FInterfaces[static_cast<std::size_t>(number - 1)];
  if (!target.device->isPluggedIn())
    throw ToolError("virtual interface " + std::to_string(number) + " is already unplugged");
  FBackend->unplug(target.device);
}

const VirtualRig::Interface* VirtualRig::firstPlugged() const {
  for (const Interface& candidate : FInterfaces)
    if (candidate.device->isPluggedIn()) return &candidate;
  return nullptr;
}

const VirtualRig::Interface& VirtualRig::panelInView() const {
  if (const Interface* first = firstPlugged()) return *first;
  if (FInterfaces.empty()) throw ToolError("no virtual interface has been plugged in");
  // With all of them unplugged, the first interface's panel stays in view and can still be looked
  // at.
  return FInterfaces.front();
}

}  // namespace tool
