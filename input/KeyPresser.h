#pragma once

#include "input/KeyEvents.h"
#include "input/RcKeymap.h"
#include "input/UinputKeys.h"

#include "protocol/PressTracker.h"

#include <memory>
#include <optional>
#include <string>

namespace remote {

// The name of the input device that the remote's keys come from.
inline constexpr char kRemoteDeviceName[] = "Velquon remote";

// The input device "Velquon remote" with the keys of Map; null, with the reason in Error, where
// it cannot be made (no /dev/uinput, no access to it).
std::unique_ptr<UinputKeys> openRemoteDevice(const RcKeymap& map, std::string& error);
// "input device "Velquon remote" (SYSNAME), N codes mapped", as the programs announce it.
std::string describeRemoteDevice(const UinputKeys& device, const RcKeymap& map);

// Turns the panel core's remote events into reports of the input device: the scancode of every
// code, and the mapped key down, held and up. One thread at a time.
class KeyPresser {
 public:
  KeyPresser(const RcKeymap& map, UinputKeys& device) : FMap(map), FDevice(device) {}

  // Reports the event's code and key; returns what it reported. Throws std::runtime_error where
  // the write to the device fails.
  KeyEvent apply(const protocol::PressEvent& pressed);
  // A key still down goes up (the program ends); a write that fails is let be.
  void releaseAll() noexcept;

 private:
  const RcKeymap& FMap;
  UinputKeys& FDevice;
  std::optional<KeyCode> FDown;
};

}  // namespace remote
