#pragma once

#include "HidBackend.h"

#include <memory>
#include <string>

namespace hid {

namespace socketpanel {
struct PanelDirectory;
class SocketDirectoryWatcher;
}  // namespace socketpanel

// The virtual panels that programs of this user offer on local sockets (velquon-panel): one
// Unix-domain stream socket per panel in the user's private panel directory, each listed as one
// HID interface.
//
// Listing reads only the directory: vendor, product and input report length are in each socket's
// name, and a socket whose program is no longer running is left out. The directory is watched, so
// a panel that starts is a plug-in and one that quits an unplug. Opening connects, makes sure that
// the panel runs as this user and waits (bounded) for its welcome; a panel refuses a second
// program while one holds it. Reports travel framed (see SocketFraming.h); every wait is bounded,
// and a connection whose peer misbehaves, stalls or goes away fails from then on (writes false,
// reads -1) and makes the controllers look again.
class SocketHidBackend : public Backend {
 public:
  static constexpr int kHandshakeTimeoutMs = 1000;
  static constexpr int kWriteTimeoutMs = 2000;

  // Works on the user's panel directory (socketpanel::panelDirectory()).
  SocketHidBackend();
  // Works on the given directory, which must be private to this user all the same.
  explicit SocketHidBackend(std::string directory);
  ~SocketHidBackend() override;
  SocketHidBackend(const SocketHidBackend&) = delete;
  SocketHidBackend& operator=(const SocketHidBackend&) = delete;

  std::vector<InterfaceInfo> enumerate() override;
  std::unique_ptr<Connection> open(const InterfaceInfo& info, std::string& error) override;
  HIDP_CAPS capabilities(const InterfaceInfo& info) override;
  std::string accessProblem(const InterfaceInfo& info) override;

 private:
  struct ChangeRelay;
  class SocketConnection;

  explicit SocketHidBackend(socketpanel::PanelDirectory directory);

  // Why the directory is not used; empty when it is.
  std::string directoryProblem() const;

  std::string FDirectory;
  std::string FInitialProblem;  // the problem found when the directory was chosen
  std::shared_ptr<ChangeRelay> FRelay;
  std::unique_ptr<socketpanel::SocketDirectoryWatcher> FWatcher;
};

}  // namespace hid
