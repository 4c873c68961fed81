#pragma once

#include <cstdint>

#include <sys/types.h>

#include <optional>
#include <string>

// The name under which a virtual panel offers itself in the panel directory. It tells everything
// that listing needs, so listing takes no I/O on the panel:
//   <vendor, 4 hex digits>-<product, 4 hex digits>-<input report length>-<pid>-<serial>.sock
// e.g. 07C0-1501-8-4711-1.sock. The pid and the serial make every offer's name new: a panel that
// goes away and comes back is a new interface.
namespace hid::socketpanel {

struct PanelName {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t inputReportLength = 0;
  pid_t pid = 0;
  std::uint32_t serial = 0;
};

std::string formatPanelName(const PanelName& name);

// Whether the program that offered a panel under the pid in its name still runs (a zombie that
// has not been reaped yet counts as gone). A socket whose program is gone was left behind.
bool offeringProgramRuns(pid_t pid);
// Nullopt for any other file name (temporary files, leftovers of other programs, ...).
std::optional<PanelName> parsePanelName(const std::string& fileName);

}  // namespace hid::socketpanel
