#pragma once

#include "backends/HidBackend.h"

#include <memory>

namespace hid {

// The backend of the system's own HID interfaces: real USB devices (origin "usb"), the USB panel
// that the panel service shares with the programs of its group (origin "shared", see
// socket/SharedPanel.h), and the virtual panels that other programs of this user offer (origin
// "socket").
std::shared_ptr<Backend> makeSystemBackend();

}  // namespace hid
