#pragma once

#include "backends/HidBackend.h"

#include <functional>
#include <string>

// What happens to the HID interfaces that this process holds, told to whoever listens, so that a
// program follows a panel's life from these events instead of guessing it from report bytes or
// interface paths. The holders raise them: the device controller (TJvHidDeviceController) for the
// devices it hands out, the panel core for the panels its sessions hold.
namespace hid {

enum class DeviceEventKind {
  CheckedOut,   // a holder took the interface (opened, for reading and writing)
  Released,     // the holder gave it back
  Unplugged,    // a held interface left the system, or its connection failed for good
  ReadFailed,   // a read of a held interface failed (detail: why)
  WriteFailed,  // a report could not be written to a held interface (detail: why, where known)
};

// The event's name as logs and traces show it: "checked out", "released", ...
const char* deviceEventName(DeviceEventKind kind);

struct DeviceEvent {
  DeviceEventKind kind;
  const InterfaceInfo& info;  // the interface; valid during the call
  std::string detail;         // what the holder knows more; may be empty
};

using DeviceEventListener = std::function<void(const DeviceEvent& event)>;

// Listeners hear every holder's events in this process, on the holder's thread (the controller's
// thread, or the thread of the panel core's call that caused them), in the order they happen. A
// listener may add or remove listeners; after removeDeviceEventListener() returns, that listener is
// not running and is not called again. Thread-safe.
int addDeviceEventListener(DeviceEventListener listener);
void removeDeviceEventListener(int id);

// For holders: tells every listener.
void raiseDeviceEvent(const DeviceEvent& event);

}  // namespace hid
