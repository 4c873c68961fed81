#pragma once

#include "backends/HidBackend.h"
#include "socket/SocketFraming.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hid {

namespace socketpanel {
struct PanelDirectory;
class GreetingWaiter;
class SocketDirectoryWatcher;
}  // namespace socketpanel

// The virtual panels that programs of this user offer on local sockets (velquon-panel): one
// Unix-domain stream socket per panel in the user's private panel directory, each listed as one
// HID interface.
//
// Listing reads only the directory: vendor, product and input report length are in each socket's
// name, and a socket whose program is no longer running is left out. The directory is watched, so
// a panel that starts is a plug-in and one that quits an unplug. Opening connects (waiting,
// bounded, in line for room in the panel's backlog), makes sure that the panel runs as this user,
// says hello and waits (bounded) for its welcome; a panel refuses a second program while one holds
// it. useProblem() asks the same way with a hello that only asks: the panel answers without being
// taken, and tells no one of a second program. Reports travel framed (see SocketFraming.h); every
// wait is bounded, and a connection whose peer misbehaves, stalls or goes away is broken from then
// on (writes false at once, reads -1): the controllers look again and drop it as an unplug.
//
// A panel that broke a connection or did not answer is tried again kRetryDelayMs later (the
// controllers are told to look again then), and from then on the caller's thread waits only
// kRetryGreetingWaitMs for its welcome: a greeting that comes later is awaited in the background,
// and the controllers are told to look again once it is there.
class SocketHidBackend : public Backend {
 public:
  static constexpr int kHandshakeTimeoutMs = 1000;
  static constexpr int kWriteTimeoutMs = 500;
  static constexpr int kRetryDelayMs = 500;
  static constexpr int kRetryGreetingWaitMs = 5;

  // Works on the user's panel directory (socketpanel::panelDirectory()).
  SocketHidBackend();
  // Works on the given directory, which must be private to this user all the same.
  explicit SocketHidBackend(std::string directory);
  // A shared panel directory: the panels that a service of another user offers there to the
  // programs of many users (the panel service's, socketpanel::kSharedPanelDirectory). The
  // directory is trusted by socketpanel::checkSharedDirectory(): owned by one of TrustedOwners
  // (empty: root and the panel service's user) and writable by its owner alone; its sockets and
  // the processes answering on them must be its owner's. Nothing there, or no directory at all
  // (the service does not run), lists nothing; the directory is watched for coming back.
  struct Shared {
    std::string directory;
    std::vector<uid_t> trustedOwners;
  };
  explicit SocketHidBackend(Shared shared);
  ~SocketHidBackend() override;
  SocketHidBackend(const SocketHidBackend&) = delete;
  SocketHidBackend& operator=(const SocketHidBackend&) = delete;

  std::vector<InterfaceInfo> enumerate() override;
  std::unique_ptr<Connection> open(const InterfaceInfo& info, std::string& error) override;
  HIDP_CAPS capabilities(const InterfaceInfo& info) override;
  std::string accessProblem(const InterfaceInfo& info) override;
  // Asks the panel: connects and lets go at once.
  std::string useProblem(const InterfaceInfo& info) override;

 private:
  struct ChangeRelay;
  class SocketConnection;

  explicit SocketHidBackend(socketpanel::PanelDirectory directory);
  void start();
  // Connects to the panel, says what for and waits for its answer: a connection for Use, one
  // that is let go at once (the panel closes it) for Ask.
  std::unique_ptr<Connection> connect(const InterfaceInfo& info, socketpanel::Purpose purpose,
                                      std::string& error);

  // Why the directory is not used; empty when it is. Owner: whose sockets and panels are trusted
  // there. Missing: a shared directory that is not there.
  std::string directoryProblem(uid_t& owner, bool& missing) const;
  // The panel at path broke a connection or did not answer: it is tried again after a delay.
  void troubled(const std::string& path);
  // A connection to the panel at path broke; reason is empty where the panel ended it.
  void connectionLost(const std::string& path, const std::string& reason);

  std::string FDirectory;
  std::string FInitialProblem;  // the problem found when the directory was chosen
  const bool FShared = false;
  const std::vector<uid_t> FTrustedOwners;    // of a shared directory
  const std::string FNoun = "virtual panel";  // what its messages call a panel
  std::shared_ptr<ChangeRelay> FRelay;
  std::mutex FTroubleMutex;
  // Panels that broke a connection or did not answer, and when they may be tried again.
  std::map<std::string, std::chrono::steady_clock::time_point> FTroubled;
  std::unique_ptr<socketpanel::GreetingWaiter> FWaiter;
  std::unique_ptr<socketpanel::SocketDirectoryWatcher> FWatcher;
};

}  // namespace hid
