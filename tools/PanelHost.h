#pragma once

#include "ReportTap.h"
#include "Velquon.h"
#include "VirtualRig.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tool {

// Which HID backend the component works on.
enum class VirtualMode {
  None,      // the system's: real panels
  OnePanel,  // --virtual: a virtual backend with one virtual panel 07C0:1501 plugged in
  Empty,     // --virtual=empty: a virtual backend with nothing plugged in
};

// The component with everything around it: the backend it works on, the report tap (with the
// trace, when asked for) and the printing of remote-control keys. The tap listens from before the
// component's creation until after its destruction.
class PanelHost {
 public:
  // Sets up the backend, installs the tap and creates the component, which attaches a panel that
  // is present; onAttach hears of that attachment and of every later one.
  PanelHost(VirtualMode mode, bool traceReports, ReportTap::AttachListener onAttach = nullptr);
  // Destroys the component (its normal shutdown), then removes the tap and the virtual backend.
  ~PanelHost();
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;

  TVelquon& component() { return *FComponent; }
  ReportTap& tap() { return FTap; }
  // The virtual interfaces and panels; null on the system's backend.
  VirtualRig* rig() { return FRig ? &*FRig : nullptr; }

  // Prints every remote-control key as "key type=T key=K toggle=0|1".
  void printKeys();

  // The component's OnIrCommand handler set by printKeys().
  void OnIrCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle);

  // Whether a panel is attached and its interface still listed, as far as watchUnplugging knows.
  bool panelPresent() const { return !FPanelGone; }

  // Calls onGone on this thread once each time the interface of the panel attached last leaves
  // the backend's list; the component lets go of the panel and attaches it again itself. Watches
  // until the host's destruction.
  void watchUnplugging(std::function<void()> onGone);

 private:
  std::optional<VirtualRig> FRig;
  ReportTap FTap;
  std::unique_ptr<TVelquon> FComponent;
  std::string FPanelPath;  // of the panel attached last
  bool FPanelGone = true;
  std::shared_ptr<hid::Backend> FWatchedBackend;
  int FUnplugListener = -1;
  QObject FContext;  // where the backend's change notes are handled
};

// "07C0:1501 (PATH)": a device's IDs and interface path, as the tool names a panel.
std::string describeDevice(const TJvHidDevice& device);

// Why an attached panel that did not take its first report cannot be used: its open error, else
// what keeps this user from it; empty when neither is known.
std::string attachProblem(const TJvHidDevice& device);

// Writes the component's property Led1 .. Led5 (led 1..5).
void setLed(TVelquon& component, int led, bool on);

}  // namespace tool
