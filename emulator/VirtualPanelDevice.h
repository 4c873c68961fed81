#pragma once

#include "backends/virtual/VirtualHidBackend.h"
#include "emulator/VirtualPanel.h"

#include <memory>

// Binds a virtual panel to a virtual HID interface, so that the HID layer's users talk to the
// panel model as they would to the hardware.
namespace emulator {

// Makes every output report written to the interface feed the panel. The interface keeps the
// panel alive for as long as it keeps the sink. Call it before the interface is opened.
void connectPanel(hid::VirtualHidBackend::Device& device, std::shared_ptr<VirtualPanel> panel);

// Stops feeding the interface's output reports to any panel.
void disconnectPanel(hid::VirtualHidBackend::Device& device);

// Has the panel receive a remote-control key: queues the panel's RC5 input report for (address
// 0..31, command 0..127, toggle) on the interface, as the panel does only while its RC5 function
// is on. Returns whether it was sent. Throws std::invalid_argument for arguments out of range.
bool pressRemoteKey(hid::VirtualHidBackend::Device& device, const VirtualPanel& panel, int address,
                    int command, bool toggle);

}  // namespace emulator
