#pragma once

#include "SocketPanelName.h"

#include <cstdint>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace hid::socketpanel {

class FrameChannel;

// The panel's side of a virtual panel offered on a local socket: what a virtual panel program uses
// to be found by the HID controllers of this user's programs as one more HID interface.
//
// start() binds a socket in the panel directory under a fresh name (see SocketPanelName.h), made
// visible only once it listens, and serves it on a thread of its own. It takes one program at a
// time: a connection from another user, or while one program holds the panel, gets a refusal that
// says why and is closed. Output reports that the program writes arrive at the report handler;
// input reports go to the program with sendInput(). A program that sends a malformed frame or
// stops reading is cut off, and the panel then offers itself again under a new name, as a panel
// that resets itself: the program's controller sees an unplug and a plug-in and attaches again.
// stop() and the destructor remove the socket.
//
// A server made with Sharing offers the panel to the programs of other users instead (the panel
// service): in a directory that belongs to this user and that no one else may write to, on a socket
// that every user may connect to, so that one who may not use it learns why. A program is taken
// when its process runs as root, as this user, or with the group among its groups (its peer
// credentials, SO_PEERCRED and SO_PEERGROUPS, as the kernel recorded them when it connected), or
// as a user whom the system's user database makes a member of the group; any other is refused
// with a reason that names the group. Whenever its holder lets go, the panel is
// offered anew under a new name, so that a program that was refused while it was held sees a
// panel come and takes it.
class SocketPanelServer {
 public:
  static constexpr int kSendTimeoutMs = 1000;
  // The most frames of the program taken in before the server looks at its other sockets again.
  static constexpr int kMaxFramesPerWake = 256;

  struct Handlers {
    // One output report, byte 0 the report ID; on the server's thread.
    std::function<void(const std::uint8_t* report, std::size_t length)> outputReport;
    // A program took the panel (true) or let go of it or was cut off (false); on the server's
    // thread.
    std::function<void(bool connected)> connectionChanged;
    // A connection was refused or cut off, and why; on the server's thread.
    std::function<void(const std::string& what)> notice;
  };

  // Who may take a shared panel.
  struct Sharing {
    gid_t group = 0;
    std::string groupName;
  };

  // Offers a panel with the given vendor ID, product ID and input report length.
  SocketPanelServer(std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t inputReportLength, Handlers handlers,
                    std::optional<Sharing> sharing = std::nullopt);
  ~SocketPanelServer();
  SocketPanelServer(const SocketPanelServer&) = delete;
  SocketPanelServer& operator=(const SocketPanelServer&) = delete;

  // Offers the panel in the user's panel directory, or in the given one (which must be private to
  // this user all the same; for a shared panel: given, and fit by servedDirectoryProblem()), under
  // a fresh name, or under fileName when it is given (it must be a panel name). False, with a
  // sentence in error, when the directory is not fit, the name is taken by a panel that answers,
  // or the socket cannot be made.
  bool start(std::string& error, const std::string& directory = {},
             const std::string& fileName = {});
  // Withdraws the panel: cuts off its program and removes the socket. Idempotent.
  void stop();

  // Sends one input report (byte 0 the report ID) to the program that holds the panel, waiting at
  // most timeoutMs for room in its socket. False when none does, the report cannot be framed, or
  // the program takes no data in time (it is then cut off).
  bool sendInput(const std::uint8_t* report, std::size_t length, int timeoutMs = kSendTimeoutMs);

  bool isConnected() const;
  // The process id of the program that holds the panel; 0 while none does.
  pid_t clientPid() const;
  // The socket's path while the panel is offered; empty otherwise.
  std::string socketPath() const;
  // How many times the panel has been offered (1 after start(), more after each reset).
  int offerCount() const;

 private:
  struct Socket;
  bool offer(std::string& error);
  void withdraw();
  void run();
  void accept();
  // The holder is gone (Tell: cut off for what it did, and the notice says so); Reoffer: under a
  // new name.
  void cutOff(const std::string& why, bool reoffer, bool tell);
  void wake();
  // Why the program at the other end of Fd may not take the panel (the refusal it is sent) and
  // the notice to tell; both empty when it may.
  void admission(int fd, std::string& refusal, std::string& notice) const;

  const std::uint16_t FVendorId;
  const std::uint16_t FProductId;
  const std::uint16_t FInputReportLength;
  Handlers FHandlers;
  const std::optional<Sharing> FSharing;
  const std::string FNoun;  // what refusals call the panel

  mutable std::mutex FMutex;  // guards the fields below
  std::string FDirectory;
  std::string FFixedName;
  std::string FPath;
  int FListenFd = -1;
  std::shared_ptr<FrameChannel> FClient;
  int FOfferCount = 0;
  bool FStopping = false;

  int FWakeFd = -1;
  std::thread FThread;
};

}  // namespace hid::socketpanel
