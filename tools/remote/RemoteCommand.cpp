#include "tools/remote/RemoteCommand.h"

#include "core/PanelSession.h"
#include "hid/PostToThread.h"
#include "input/RcKeymap.h"
#include "input/UinputKeys.h"
#include "qtprogram/SignalWatcher.h"
#include "tools/ComponentHost.h"
#include "tools/HexText.h"
#include "tools/Output.h"
#include "tools/ReportTap.h"
#include "tools/ToolError.h"
#include "tools/VirtualRig.h"
#include "tools/remote/RemoteKeySetup.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace tool {

namespace {

// "07C0:1501 (PATH)", as the tool names a panel.
std::string describePanel(const hid::InterfaceInfo& info) {
  return formatUsbIds(info.vendorId, info.productId) + " (" + info.path + ")";
}

// What the panel core tells of its hold on the panel, as the command prints it.
void tell(const core::SessionNotice& notice) {
  using Kind = core::SessionNotice::Kind;
  switch (notice.kind) {
    case Kind::Attached:
      printError("panel " + describePanel(notice.info) + " attached");
      break;
    case Kind::Lost:
      printError(notice.wentAway()
                     ? std::string("the panel was unplugged; waiting for it to come back")
                     : "the panel " + describePanel(notice.info) + " was lost (" + notice.detail +
                           "); waiting for it to come back");
      break;
    case Kind::CannotOpen:
      printError("a panel cannot be used: " + notice.detail);
      break;
    case Kind::Missing:
    case Kind::LetGo:
      break;
  }
}

}  // namespace

int runRemoteCommand(const Invocation& command, SignalWatcher& interrupts) {
  const remote::RcKeymap map = loadKeyMaps(command);
  const std::unique_ptr<remote::UinputKeys> device = openRemoteDevice(map);
  if (!device) return 1;
  RemoteKeyRelay keyRelay(map, *device, command.verbose);
  printError(remote::describeRemoteDevice(*device, map));

  // The panels: the system's, or those of the virtual mode.
  std::optional<VirtualRig> rig;
  std::shared_ptr<hid::Backend> backend = hid::defaultBackend();
  if (command.virtualMode != VirtualMode::None)
    backend = rig.emplace(command.virtualMode).backend();

  // The session tells from its own thread; what it tells is printed, and its keys reach the
  // input device, on this one.
  QObject context;
  core::PanelSession::Options options;
  options.notices = [&context](const core::SessionNotice& notice) {
    hid::PostToThread(&context, [notice] { tell(notice); });
  };
  if (command.trace) options.trace = printTracedReport;
  core::PanelSession session(backend, std::move(options));
  std::string problem;
  if (!session.open(problem))
    printError("no panel yet; waiting for one (velquon list shows the HID interfaces)");
  std::thread reader([&] {
    while (const std::optional<core::RemoteEvent> event = session.nextEvent(std::nullopt)) {
      if (const std::optional<unsigned> leds = core::toggleLedsFor(*event)) session.setLeds(*leds);
      hid::PostToThread(&context,
                        [&keyRelay, pressed = protocol::PressEvent{event->kind, event->code}] {
                          keyRelay.apply(pressed);
                        });
    }
  });

  printError("turning remote-control codes into keys; interrupt (Ctrl-C) to end");
  const int status = runUntilInterrupted(interrupts, keyRelay);
  // The panel is left blank and dark; the key still down goes up.
  session.close();
  reader.join();
  keyRelay.releaseAll();
  return status;
}

}  // namespace tool
