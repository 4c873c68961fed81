#pragma once

#include "backends/DeviceEvents.h"
#include "component/Velquon.h"
#include "protocol/PressTracker.h"
#include "tools/ReportTap.h"
#include "tools/VirtualRig.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tool {

// The component with everything around it: the backend it works on, the report tap (with the
// trace, when asked for), the printing of remote-control keys, and what the HID layer's device
// events tell of the panel the component holds. The tap and the events are followed from before
// the component's creation until after its destruction.
class ComponentHost {
 public:
  // Info is the attached panel's interface; Written whether the panel took its attach reports,
  // and Problem why not.
  using AttachListener =
      std::function<void(const hid::InterfaceInfo& info, bool written, const std::string& problem)>;

  // Sets up the backend, installs the tap and creates the component, which attaches a panel that
  // is present; onAttach hears of that attachment before the constructor returns, and of every
  // later one once the component's device-change handling has sent the attach reports.
  ComponentHost(VirtualMode mode, bool traceReports, AttachListener onAttach = nullptr);
  // Releases a held key (printKeys()), destroys the component (its normal shutdown), then removes
  // the tap and the virtual backend.
  ~ComponentHost();
  ComponentHost(const ComponentHost&) = delete;
  ComponentHost& operator=(const ComponentHost&) = delete;

  TVelquon& component() { return *FComponent; }
  ReportTap& tap() { return FTap; }
  // The virtual interfaces and panels; null on the system's backend.
  VirtualRig* rig() { return FRig ? &*FRig : nullptr; }

  // Prints the remote-control keys as the C interface gives them, one event a line:
  // "key press|hold|release address=A command=C toggle=0|1". A key is pressed by a new code, held
  // by each repeat of its code, and released once its code has not come for the press tracker's
  // release gap, when another code comes, when the panel is unplugged, or at the host's end.
  void printKeys();

  // The component's OnIrCommand handler set by printKeys().
  void OnIrCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle);

  // Whether a panel is attached and has not been unplugged since.
  bool panelPresent() const { return !FPanelGone; }

  // Calls onGone on this thread each time the panel attached last is unplugged; the component
  // lets go of the panel and attaches it again itself. Watches until the host's destruction.
  void watchUnplugging(std::function<void()> onGone);

 private:
  // An attachment that the device events told of, whose attach reports are still being sent.
  struct Attaching {
    hid::InterfaceInfo info;
    bool written = true;
    std::string problem;
  };

  void deviceEvent(const hid::DeviceEvent& event);
  void printPresses(const protocol::PressEvents& events);
  // Starts the release timer for the held key's deadline, if a key is held.
  void watchRelease();
  void releaseHeldKey();
  // Tells onAttach of the attachment under way, if there is one.
  void announce();

  std::optional<VirtualRig> FRig;
  ReportTap FTap;
  AttachListener FOnAttach;
  std::optional<Attaching> FAttaching;
  std::unique_ptr<TVelquon> FComponent;
  std::string FPanelPath;  // of the panel attached last
  bool FPanelGone = true;
  std::function<void()> FOnGone;
  int FEventListener = 0;
  protocol::PressTracker FPresses;
  QTimer FReleaseTimer;  // at the held key's release deadline
  QObject FContext;      // where the attachments are told
};

// "07C0:1501 (PATH)": an interface's IDs and path, as the tool names a panel.
std::string describeInterface(const hid::InterfaceInfo& info);

// Writes the component's property Led1 .. Led5 (led 1..5).
void setLed(TVelquon& component, int led, bool on);

}  // namespace tool
