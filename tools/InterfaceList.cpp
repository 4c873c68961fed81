#include "InterfaceList.h"

#include "JvHidDeviceController.h"
#include "Velquon.h"

#include <QFileInfo>

#include <cstdio>

namespace tool {

namespace {

constexpr char kUsbSysfs[] = "/sys/bus/usb";
constexpr char kUdevHint[] =
    " (install the udev rule 70-velquon.rules from the project's resources, then unplug the panel "
    "and plug it in again)";

// Takes the controller's device-change event; assigning it runs the controller's scan.
struct ScanTrigger {
  void OnDeviceChange(QObject*) {}
};

std::string hex4(quint16 value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// The backend tells how to fix a permission problem; where its sentence does not, add the hint.
std::string withUdevHint(std::string problem) {
  const bool aboutPermission = problem.find("ermission") != std::string::npos;
  if (aboutPermission && problem.find("udev") == std::string::npos) problem += kUdevHint;
  return problem;
}

}  // namespace

std::string missingUsbNote() {
  if (QFileInfo::exists(QString::fromLatin1(kUsbSysfs))) return {};
  return std::string("this system has no USB (") + kUsbSysfs + " does not exist)";
}

std::vector<std::string> describeInterfaces() {
  TJvHidDeviceController controller(nullptr);
  ScanTrigger trigger;
  controller.SetOnDeviceChange(TNotifyEvent(&trigger, &ScanTrigger::OnDeviceChange));

  std::vector<std::string> lines;
  for (int i = 0; i < controller.Count(); ++i) {
    TJvHidDevice* device = controller.Items(i);
    const hid::InterfaceInfo& info = device->Info();
    std::string line = hex4(info.vendorId) + ":" + hex4(info.productId);
    line += " interface=" +
            (info.interfaceNumber < 0 ? std::string("-") : std::to_string(info.interfaceNumber));
    line += " input=" + std::to_string(device->Caps().InputReportByteLength);
    line += std::string(" panel=") + (IsPanelInterface(device) ? "yes" : "no");
    line += " path=" + info.path;
    const std::string problem = controller.Backend()->accessProblem(info);
    if (!problem.empty()) line += " unusable: " + withUdevHint(problem);
    lines.push_back(line);
  }
  if (lines.empty()) {
    const std::string note = missingUsbNote();
    lines.push_back("no HID interface found" + (note.empty() ? "" : ": " + note));
  }
  return lines;
}

}  // namespace tool
