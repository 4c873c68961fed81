#pragma once

#include "backends/HidBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace hid {

// The HID interfaces of the USB devices on this machine, through hidapi's libusb backend.
//
// An interface's path is its sysfs name, as hidapi uses it, with the device's address on the bus
// appended: "1-1.2:1.0@7". The kernel gives a device a new address whenever it is plugged in, so
// a panel that is unplugged and plugged in again, even between two listings, has new paths.
//
// Listing, opening, reading and writing go through hidapi. Opening an interface that a kernel
// driver holds detaches the driver for as long as the connection lives and gives it back when the
// connection is destroyed. Capabilities come from the interface's report descriptor: read from
// sysfs where a kernel HID driver holds the interface, otherwise asked of the device with a
// GET_DESCRIPTOR request. Device arrivals and removals are learnt from libusb hotplug events on a
// thread of the backend's own; they need udev.
//
// Without USB (no usbfs, libusb cannot start, no hotplug) the backend lists nothing and never
// notifies; it prints nothing either.
class UsbHidBackend : public Backend {
 public:
  UsbHidBackend();
  // Stops the hotplug thread. Connections that are still open stay usable.
  ~UsbHidBackend() override;
  UsbHidBackend(const UsbHidBackend&) = delete;
  UsbHidBackend& operator=(const UsbHidBackend&) = delete;

  std::vector<InterfaceInfo> enumerate() override;
  std::unique_ptr<Connection> open(const InterfaceInfo& info, std::string& error) override;
  HIDP_CAPS capabilities(const InterfaceInfo& info) override;
  std::string accessProblem(const InterfaceInfo& info) override;

  // True while device arrivals and removals are being watched.
  bool watchesChanges() const override;

 private:
  class Impl;
  class UsbConnection;

  std::unique_ptr<class HidapiUse> FHidapi;  // first: hidapi outlives the hotplug thread
  std::unique_ptr<Impl> FImpl;
};

}  // namespace hid
