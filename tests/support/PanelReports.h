#pragma once

// Test support: the reports that switch a panel's modes on when it is attached, and off when it is
// shut down, as hex text.

#include <string>
#include <vector>

namespace testsupport {

inline const std::string kRc5On = "0C 01 00 00 00 00 00 00";
inline const std::string kLcdOn = "04 01 00 00 00 00 00 00";
inline const std::string kDisplayOn = "05 01 3F 00 00 00 00 00";
inline const std::string kIicOn = "01 01 00 00 00 00 00 00";
inline const std::string kIicOff = "01 00 00 00 00 00 00 00";
inline const std::string kLcdOff = "04 00 00 00 00 00 00 00";
// Sent on attaching a 1501 panel and again on every device change while it is attached.
inline const std::vector<std::string> kModeReports = {kLcdOn, kDisplayOn, kIicOn};

}  // namespace testsupport
