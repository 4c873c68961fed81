#include "tools/InterfaceList.h"

#include "component/CheckoutPredicate.h"
#include "hid/JvHidDeviceController.h"
#include "protocol/PanelIds.h"
#include "server/SharedPanel.h"
#include "socket/ScreenListing.h"
#include "tools/HexText.h"

#include <QFileInfo>

namespace tool {

namespace {

constexpr char kUsbSysfs[] = "/sys/bus/usb";

// One listed interface, as far as it can be learnt without opening it.
struct InterfaceEntry {
  hid::InterfaceInfo info;
  int inputLength = -1;  // -1 where the capabilities cannot be read
  bool panel = false;
  std::string problem;
};

// Takes the controller's device-change event; assigning it runs the controller's scan.
struct ScanTrigger {
  void OnDeviceChange(QObject*) {}
};

std::vector<InterfaceEntry> scanInterfaces() {
  TJvHidDeviceController controller(nullptr);
  ScanTrigger trigger;
  controller.SetOnDeviceChange(TNotifyEvent(&trigger, &ScanTrigger::OnDeviceChange));
  std::vector<InterfaceEntry> entries;
  for (int i = 0; i < controller.Count(); ++i) {
    TJvHidDevice* device = controller.Items(i);
    InterfaceEntry entry;
    entry.info = device->Info();
    const HIDP_CAPS& caps = device->Caps();
    // A capabilities record that could not be read is all zero; a real one has a usage page.
    if (caps.UsagePage != 0 || caps.InputReportByteLength != 0)
      entry.inputLength = caps.InputReportByteLength;
    entry.panel = IsPanelInterface(device);
    entry.problem = controller.Backend()->useProblem(entry.info);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string ids(const hid::InterfaceInfo& info) {
  return formatUsbIds(info.vendorId, info.productId);
}

}  // namespace

std::string missingUsbNote() {
  if (QFileInfo::exists(QString::fromLatin1(kUsbSysfs))) return {};
  return std::string("this system has no USB (") + kUsbSysfs + " does not exist)";
}

std::vector<std::string> describeInterfaces() {
  std::vector<std::string> lines;
  for (const InterfaceEntry& entry : scanInterfaces()) {
    std::string line = ids(entry.info);
    line += " interface=" + (entry.info.interfaceNumber < 0
                                 ? std::string("-")
                                 : std::to_string(entry.info.interfaceNumber));
    line +=
        " input=" + (entry.inputLength < 0 ? std::string("?") : std::to_string(entry.inputLength));
    line += std::string(" panel=") + (entry.panel ? "yes" : "no");
    line += " origin=" + entry.info.origin;
    line += " path=" + entry.info.path;
    if (!entry.problem.empty()) line += " unusable: " + entry.problem;
    lines.push_back(line);
    // The panel service's screens, one line each.
    if (entry.info.origin == "shared" && entry.problem.empty()) {
      std::string error;
      unsigned kept = 0;
      const auto screens = hid::socketpanel::listScreens(entry.info.path, error, &kept);
      if (!screens) lines.push_back("  screens unknown: " + error);
      for (const hid::socketpanel::ListedScreen& screen :
           screens.value_or(std::vector<hid::socketpanel::ListedScreen>{}))
        lines.push_back(
            "  screen program=" + screen.program + " pid=" + std::to_string(screen.pid) +
            " user=" + hid::socketpanel::userName(static_cast<uid_t>(screen.uid)) + " name=\"" +
            screen.name + "\" priority=" + hid::socketpanel::screenPriorityName(screen.priority) +
            " shown=" + (screen.shown ? "yes" : "no"));
      // The LEDs that follow the service's rules, not the screens.
      std::string leds;
      for (unsigned led = 1; led <= 5; ++led)
        if (kept >> (led - 1) & 1) leds += (leds.empty() ? "" : ",") + std::to_string(led);
      if (!leds.empty()) lines.push_back("  service leds=" + leds);
    }
  }
  if (lines.empty()) {
    const std::string note = missingUsbNote();
    lines.push_back("no HID interface found" + (note.empty() ? "" : ": " + note));
  }
  return lines;
}

std::vector<std::string> unusablePanelCandidates() {
  std::vector<std::string> candidates;
  for (const InterfaceEntry& entry : scanInterfaces()) {
    // By its IDs alone: without access its capabilities cannot be read.
    if (protocol::isPanelIds(entry.info.vendorId, entry.info.productId) && !entry.problem.empty())
      candidates.push_back(ids(entry.info) + " at " + entry.info.path +
                           " cannot be used: " + entry.problem);
  }
  return candidates;
}

}  // namespace tool
