#include "ShareCommand.h"

#include "AccessPolicy.h"
#include "Output.h"
#include "PanelShare.h"
#include "PostToThread.h"
#include "RemoteKeys.h"
#include "ReportTap.h"
#include "SharedPanel.h"
#include "SignalWatcher.h"
#include "UinputKeys.h"
#include "UsbHidBackend.h"
#include "VirtualRig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace tool {

namespace {

// The service finds its directory made by systemd (RuntimeDirectory=); run by hand as root, the
// command makes it as systemd would.
void makeDirectoryAsRoot(const std::string& directory) {
  if (::geteuid() != 0) return;
  if (::mkdir(directory.c_str(), 0755) == 0)
    ::chmod(directory.c_str(), 0755);
  else if (errno != EEXIST)
    printError(directory + " cannot be made: " + std::strerror(errno));
}

}  // namespace

int runShareCommand(const Invocation& command, SignalWatcher& interrupts) {
  namespace sp = hid::socketpanel;
  remote::RouteMap routes;
  const remote::KeyMap map = loadKeyMaps(command, &routes);

  const std::optional<gid_t> group = sp::groupId(sp::kShareGroup);
  if (!group) {
    printError(std::string("there is no group ") + sp::kShareGroup +
               " to share the panel with (systemd-sysusers velquon-share.conf makes it)");
    return 1;
  }
  const std::unique_ptr<remote::UinputKeys> device = openRemoteDevice(map);
  if (!device) return 1;
  RemoteKeys remoteKeys(map, *device, command.verbose);
  printError(remote::describeRemoteDevice(*device, map) + ", " + std::to_string(routes.size()) +
             " routed");

  // The USB panels alone (never a socket panel, the shared one least of all), or those of the
  // virtual mode.
  std::optional<VirtualRig> rig;
  std::shared_ptr<hid::Backend> backend = std::make_shared<hid::UsbHidBackend>();
  if (command.virtualMode != VirtualMode::None)
    backend = rig.emplace(command.virtualMode).backend();

  // The share tells from its threads; what it tells is printed, and its keys reach the input
  // device, on this one.
  QObject context;
  share::PanelShare::Options options;
  options.directory = sp::kSharedPanelDirectory;
  options.sharing = {service::groupAdmission(*group, sp::kShareGroup), 1};
  options.groupName = sp::kShareGroup;
  options.routes = routes;
  options.keys = [&context, &remoteKeys](const core::RemoteEvent& event) {
    hid::PostToThread(&context,
                      [&remoteKeys, pressed = protocol::PressEvent{event.kind, event.code}] {
                        remoteKeys.apply(pressed);
                      });
  };
  options.log = [&context](const std::string& what) {
    hid::PostToThread(&context, [what] { printError(what); });
  };
  if (command.trace) options.trace = printTracedReport;
  makeDirectoryAsRoot(options.directory);
  share::PanelShare panelShare(backend, std::move(options));
  std::string error;
  if (!panelShare.start(error)) {
    printError(error);
    return 1;
  }

  printError(std::string("turning remote-control codes into keys and sharing the panel with "
                         "group ") +
             sp::kShareGroup + " in " + sp::kSharedPanelDirectory + "; interrupt (Ctrl-C) to end");
  const int status = runUntilInterrupted(interrupts, remoteKeys);
  // The holder is cut off, the panel left blank and dark; the key still down goes up.
  panelShare.stop();
  remoteKeys.releaseAll();
  return status;
}

}  // namespace tool
