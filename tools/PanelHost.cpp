#include "PanelHost.h"

#include "HidBackend.h"
#include "Output.h"

#include <string>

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
  FTap.setAttachListener(std::move(onAttach));
  FTap.install();
  FComponent = std::make_unique<TVelquon>(nullptr);
}

PanelHost::~PanelHost() {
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

void setLed(TVelquon& component, int led, bool on) {
  using Setter = void (TVelquon::*)(bool);
  static constexpr Setter kSetters[] = {&TVelquon::SetLed1, &TVelquon::SetLed2, &TVelquon::SetLed3,
                                        &TVelquon::SetLed4, &TVelquon::SetLed5};
  (component.*kSetters[led - 1])(on);
}

}  // namespace tool
