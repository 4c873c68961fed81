#pragma once

#include <string>
#include <vector>

namespace tool {

// One line for each HID interface that a HID device controller on the default backend lists:
//   VVVV:PPPP interface=N input=L panel=yes|no path=P [unusable: WHY]
// N is the USB interface number ("-" where the backend has none), L the input report length from
// the capabilities, report ID byte included ("?" where they cannot be read), "panel" whether the
// driver would take the interface, and WHY, where the interface cannot be used, what stands in
// the way (for missing permissions, the udev rule to install). With no interface at all, one line
// that says so, and why where the system has no USB.
std::vector<std::string> describeInterfaces();

// The interfaces that carry the panel's IDs (vendor 07C0 with product 1500, or product 1501) but
// cannot be used, as "VVVV:PPPP at PATH cannot be used: WHY"; the driver cannot even tell whether
// they are the panel's special-mode interface.
std::vector<std::string> unusablePanelCandidates();

// "this system has no USB (...)" where it has none; empty otherwise.
std::string missingUsbNote();

}  // namespace tool
