#pragma once

#include "backends/virtual/VirtualHidBackend.h"
#include "emulator/VirtualPanel.h"

#include <memory>
#include <vector>

namespace tool {

// Which HID backend a command works on.
enum class VirtualMode {
  None,      // the system's: real panels
  OnePanel,  // --virtual: a virtual backend with one virtual panel 07C0:1501 plugged in
  Empty,     // --virtual=empty: a virtual backend with nothing plugged in
};

// The tool's virtual mode: a virtual HID backend whose interfaces are each connected to a panel
// model of their own. Interfaces are numbered from 1 in plug order; unplugged ones keep their
// number and their panel.
class VirtualRig {
 public:
  struct Interface {
    int number = 0;
    std::shared_ptr<hid::VirtualHidBackend::Device> device;
    std::shared_ptr<emulator::VirtualPanel> panel;
  };

  VirtualRig();
  // The rig of a virtual mode (not None): for OnePanel with the virtual panel plugged in.
  explicit VirtualRig(VirtualMode mode);

  const std::shared_ptr<hid::VirtualHidBackend>& backend() const { return FBackend; }

  // Plugs in a further interface, appended to the list, with a panel model of its own.
  void plug(quint16 vendorId, quint16 productId, quint16 inputReportLength);
  // Unplugs interface Number (from 1), or the first one still plugged in for 0. Throws ToolError
  // when there is no such interface or it is already unplugged.
  void unplug(int number);

  // The first interface still plugged in, or null.
  const Interface* firstPlugged() const;
  // The panel that lcd and leds look at: the first interface still plugged in, else interface 1
  // (whose glass keeps what it showed when it was unplugged). Throws ToolError when none was ever
  // plugged in.
  const Interface& panelInView() const;

 private:
  std::shared_ptr<hid::VirtualHidBackend> FBackend;
  std::vector<Interface> FInterfaces;
};

}  // namespace tool
