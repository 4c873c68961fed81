/*
 * Runs one TVelquon component and turns what happens around it into callbacks and printed lines.
 * deviceEvent() notes an attachment in FAttaching, and announce() reports it later, when it is
 * known whether a write failed. Key codes go from OnIrCommand() through the press tracker to
 * printPresses(), and FReleaseTimer brings the release when no further code comes. The backend,
 * the listener and the tap must be in place before the component is created, because its
 * constructor may already attach a panel.
 */
#include "tools/ComponentHost.h"

#include "backends/HidBackend.h"
#include "tools/HexText.h"
#include "tools/Output.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <string>

namespace tool {

ComponentHost::ComponentHost(VirtualMode mode, bool traceReports, AttachListener onAttach)
    : FTap(traceReports), FOnAttach(std::move(onAttach)) {
  if (mode != VirtualMode::None) {
    FRig.emplace(mode);
    hid::setDefaultBackend(FRig->backend());
  }
  // The controller tells on this thread, within its device-change handling.
  FEventListener =
      hid::addDeviceEventListener([this](const hid::DeviceEvent& event) { deviceEvent(event); });
  FReleaseTimer.setSingleShot(true);
  FReleaseTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FReleaseTimer, &QTimer::timeout, &FContext, [this] {
    printPresses(FPresses.expire(protocol::PressTracker::Clock::now()));
    watchRelease();  // a timer that fired early waits for the rest
  });
  FTap.install();
  FComponent = std::make_unique<TVelquon>(nullptr);
  // A panel present at the start was attached within the constructor.
  announce();
}

ComponentHost::~ComponentHost() {
  releaseHeldKey();
  FComponent.reset();
  hid::removeDeviceEventListener(FEventListener);
  FTap.uninstall();
  if (FRig) hid::setDefaultBackend(nullptr);
}

void ComponentHost::deviceEvent(const hid::DeviceEvent& event) {
  switch (event.kind) {
    case hid::DeviceEventKind::CheckedOut:
      // written starts as true and only a WriteFailed event for the same path clears it, so no
      // news counts as success.
      FAttaching = Attaching{event.info, true, {}};
      FPanelPath = event.info.path;
      FPanelGone = false;
      // Told once the device-change handling that checked it out has sent the attach reports.
      QMetaObject::invokeMethod(
          &FContext, [this] { announce(); }, Qt::QueuedConnection);
      break;
    case hid::DeviceEventKind::WriteFailed:
      // Once written is false, later failures are skipped, so the detail of the first one is told.
      if (FAttaching && FAttaching->written && event.info.path == FAttaching->info.path) {
        FAttaching->written = false;
        FAttaching->problem = event.detail;
      }
      break;
    case hid::DeviceEventKind::Unplugged:
      // An event for another path, or a second one for the same panel, is ignored until the next
      // CheckedOut clears FPanelGone.
      if (event.info.path != FPanelPath || FPanelGone) break;
      FPanelGone = true;
      releaseHeldKey();
      if (FOnGone) FOnGone();
      break;
    case hid::DeviceEventKind::Released:
    case hid::DeviceEventKind::ReadFailed:
      break;
  }
}

void ComponentHost::announce() {
  if (!FAttaching) return;
  // Taking the attachment out of FAttaching makes a repeated call do nothing: a panel present at
  // the start is told by the constructor, and the call that deviceEvent() queued for it then finds
  // nothing left.
  Attaching attached = std::move(*FAttaching);
  FAttaching.reset();
  if (!attached.written && attached.problem.empty())
    attached.problem = hid::defaultBackend()->accessProblem(attached.info);
  if (!attached.written && attached.problem.empty())
    attached.problem = "the panel did not take the first report";
  if (FOnAttach) FOnAttach(attached.info, attached.written, attached.problem);
}

void ComponentHost::printKeys() {
  FComponent->SetOnIrCommand(TIREvent(this, &ComponentHost::OnIrCommand));
}

void ComponentHost::OnIrCommand(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
  printPresses(
      FPresses.received({RemoteType, RemoteKey, Toggle}, protocol::PressTracker::Clock::now()));
  watchRelease();
}

void ComponentHost::printPresses(const protocol::PressEvents& events) {
  for (const protocol::PressEvent& event : events) {
    const char* kind = event.kind == protocol::PressKind::Press  ? "press"
                       : event.kind == protocol::PressKind::Hold ? "hold"
                                                                 : "release";
    printLine(std::string("key ") + kind + " address=" + std::to_string(event.code.address) +
              " command=" + std::to_string(event.code.command) +
              " toggle=" + (event.code.toggle ? "1" : "0"));
  }
}

void ComponentHost::watchRelease() {
  const std::optional<protocol::PressTracker::Clock::time_point> deadline =
      FPresses.releaseDeadline();
  if (!deadline) {
    FReleaseTimer.stop();
    return;
  }
  // Rounded up so that the timer is not set short of the deadline: 12.3 ms left become 13. A
  // deadline already past gives 0, which fires as soon as the event loop runs.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      *deadline - protocol::PressTracker::Clock::now());
  FReleaseTimer.start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
}

void ComponentHost::releaseHeldKey() {
  FReleaseTimer.stop();
  printPresses(FPresses.releaseAll());
}

void ComponentHost::watchUnplugging(std::function<void()> onGone) {
  FOnGone = std::move(onGone);
}

std::string describeInterface(const hid::InterfaceInfo& info) {
  return formatUsbIds(info.vendorId, info.productId) + " (" + info.path + ")";
}

void setLed(TVelquon& component, int led, bool on) {
  using Setter = void (TVelquon::*)(bool);
  // The caller must pass 1 to 5, because led - 1 is used directly as the index: led 3 picks entry
  // 2, SetLed3.
  static constexpr Setter kSetters[] = {&TVelquon::SetLed1, &TVelquon::SetLed2, &TVelquon::SetLed3,
                                        &TVelquon::SetLed4, &TVelquon::SetLed5};
  (component.*kSetters[led - 1])(on);
}

}  // namespace tool
