/*
 * Hosts the component together with the backend it works on, the report tap and the unplug watch.
 * Everything the component needs while it is constructed is set up first, because a panel already
 * present is attached inside its constructor; the destructor takes things down in reverse. Each
 * attachment records the panel's path, which the unplug watch later looks for in the backend's
 * list.
 */
#include "PanelHost.h"

#include "HexText.h"
#include "HidBackend.h"
#include "JvHidDevice.h"
#include "Output.h"
#include "PostToThread.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tool {

PanelHost::PanelHost(VirtualMode mode, bool traceReports, ReportTap::AttachListener onAttach)
    : FTap(traceReports) {
  if (mode != VirtualMode::None) {
    FRig.emplace();
    hid::setDefaultBackend(FRig->backend());
    if (mode == VirtualMode::OnePanel)
      FRig->plug(emulator::VirtualPanel::kVendorId, emulator::VirtualPanel::kProductId,
                 emulator::VirtualPanel::kReportLength);
  }
  FTap.setAttachListener(
      [this, onAttach = std::move(onAttach)](const TJvHidDevice& device, bool written) {
        // Clearing FPanelGone on each attachment arms the unplug notice again for this panel.
        FPanelPath = device.Info().path;
        FPanelGone = false;
        if (onAttach) onAttach(device, written);
      });
  FTap.install();
  FComponent = std::make_unique<TVelquon>(nullptr);
}

PanelHost::~PanelHost() {
  if (FWatchedBackend) FWatchedBackend->removeChangeListener(FUnplugListener);
  // The component goes while the tap still listens and its backend is still the default, so its
  // shutdown reports are traced too.
  FComponent.reset();
  FTap.uninstall();
  if (FRig) hid::setDefaultBackend(nullptr);
}

void PanelHost::printKeys() {
  FComponent->SetOnIrCommand(TIREvent(this, &PanelHost::OnIrCommand));
}

void PanelHost::OnIrCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
  printLine("key type=" + std::to_string(RemoteType) + " key=" + std::to_string(RemoteKey) +
            " toggle=" + (Toggle ? "1" : "0"));
}

void PanelHost::watchUnplugging(std::function<void()> onGone) {
  FWatchedBackend = hid::defaultBackend();
  FUnplugListener = FWatchedBackend->addChangeListener(
      [this, backend = FWatchedBackend, onGone = std::move(onGone)] {
        // The check runs through FContext's event loop, not inside the backend's notification.
        // Changes to other interfaces end at the path comparison, and further changes after the
        // panel has left end at FPanelGone, so onGone runs once per departure.
        hid::PostToThread(&FContext, [this, backend, onGone] {
          if (FPanelGone) return;
          const std::vector<hid::InterfaceInfo> present = backend->enumerate();
          if (std::any_of(present.begin(), present.end(),
                          [&](const hid::InterfaceInfo& info) { return info.path == FPanelPath; }))
            return;
          FPanelGone = true;
          onGone();
        });
      });
}

std::string describeDevice(const TJvHidDevice& device) {
  return formatUsbIds(device.Attributes().VendorID, device.Attributes().ProductID) + " (" +
         device.Info().path + ")";
}

std::string attachProblem(const TJvHidDevice& device) {
  const std::string problem = device.OpenError();
  return problem.empty() ? hid::defaultBackend()->accessProblem(device.Info()) : problem;
}

void setLed(TVelquon& component, int led, bool on) {
  using Setter = void (TVelquon::*)(bool);
  // led must be 1 to 5: led 3 picks kSetters[2], which is SetLed3.
  static constexpr Setter kSetters[] = {&TVelquon::SetLed1, &TVelquon::SetLed2, &TVelquon::SetLed3,
                                        &TVelquon::SetLed4, &TVelquon::SetLed5};
  (component.*kSetters[led - 1])(on);
}

}  // namespace tool
