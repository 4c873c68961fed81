#pragma once

#include "HidBackend.h"

#include <memory>

namespace hid {

// The backend of the system's own HID interfaces: real USB devices, and the virtual panels that
// other programs of this user offer.
std::shared_ptr<Backend> makeSystemBackend();

}  // namespace hid
