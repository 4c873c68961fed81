/*
 * Ties a virtual HID interface to a VirtualPanel in both directions: the output sink passes
 * written reports to feed, and remote keys go back as input reports.
 */
#include "emulator/VirtualPanelDevice.h"

#include <utility>

namespace emulator {

void connectPanel(hid::VirtualHidBackend::Device& device, std::shared_ptr<VirtualPanel> panel) {
  device.setOutputSink([panel = std::move(panel)](const quint8* report, std::size_t length) {
    panel->feed(report, length);
  });
}

void disconnectPanel(hid::VirtualHidBackend::Device& device) {
  device.setOutputSink(nullptr);
}

bool pressRemoteKey(hid::VirtualHidBackend::Device& device, const VirtualPanel& panel, int address,
                    int command, bool toggle) {
  // Arguments out of range throw here, before anything is queued, even while RC5 is off.
  const auto report = receivedRc5Report(panel, address, command, toggle);
  if (!report) return false;
  device.sendInput({report->begin(), report->end()});
  return true;
}

}  // namespace emulator
