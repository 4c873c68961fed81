#pragma once

#include "server/RefusalNotices.h"
#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"
#include "socket/SocketPanelName.h"

#include <cstdint>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hid::socketpanel {

class FrameChannel;

// The panel's side of a virtual panel offered on a local socket: what a virtual panel program uses
// to be found by the HID controllers of this user's programs as one more HID interface.
//
// start() binds a socket in the panel directory under a fresh name (see SocketPanelName.h), made
// visible only once it listens, and serves it on a thread of its own. It takes one program at a
// time: a connection from another user, or while one program holds the panel, gets a refusal that
// says why and is closed. A program that only asks whether it may use the panel (its hello says
// so: a listing) is answered and closed, and is no holder and no second program.
//
// No flood of connections, from anybody, takes the panel from its holder: each wake-up of the
// server's thread answers at most kMaxAcceptsPerWake new connections and takes in at most
// kMaxFramesPerWake of the holder's frames, so the holder is read between them; a program that
// connects waits in line for room in the backlog (connectLocal()) instead of being turned away
// while a flood fills it; and refusals are told at a bounded rate (RefusalNotices), so that they
// drown neither the log nor the holder's time. Output reports that the program writes arrive at the
// report handler; input reports go to the program with sendInput(). A program that sends a
// malformed frame or stops reading is cut off, and the panel then offers itself again under a new
// name, as a panel that resets itself: the program's controller sees an unplug and a plug-in and
// attaches again. stop() and the destructor remove the socket.
//
// A server made with Sharing offers the panel to the programs of other users instead (the panel
// service): in a directory that belongs to this user and that no one else may write to, on a socket
// that every user may connect to, so that one who may not use it learns why. Who is taken is the
// host's to say: its admission callback sees each connection's peer (its credentials and groups,
// SO_PEERCRED and SO_PEERGROUPS, as the kernel recorded them when it connected) and gives the
// refusal, if any. With maxPrograms 1, whenever its holder lets go, the panel is offered anew
// under a new name, so that a program that was refused while it was held sees a panel come and
// takes it.
//
// With maxPrograms above 1 the server takes that many programs at once (the panel service, which
// gives each a screen): each has an id, its frames (reports and the screen messages) arrive at
// programFrame, frames go to it with sendTo(); one that misbehaves is cut off alone, and the
// panel is not offered anew for it. A program beyond the limit is refused with a reason. Each
// wake-up of the server's thread takes in at most kMaxFramesPerWake frames of each program, so
// that one that floods delays the others by no more than that.
class SocketPanelServer {
 public:
  static constexpr int kSendTimeoutMs = 1000;
  // The most frames of the program taken in before the server looks at its other sockets again.
  static constexpr int kMaxFramesPerWake = 256;
  // The most new connections taken from the backlog before the holder is read again.
  static constexpr int kMaxAcceptsPerWake = 16;
  // Connections the kernel keeps waiting to be taken: a few wake-ups' worth.
  static constexpr int kListenBacklog = 4 * kMaxAcceptsPerWake;
  // Connections taken whose hello has not come yet, and how long their hello may take. Beyond,
  // the one that waited longest is closed.
  static constexpr std::size_t kMaxAwaitingHello = 16;
  static constexpr int kHelloWaitMs = 1000;

  using ProgramId = std::uint64_t;
  // A program taken, for a server of many programs.
  struct Program {
    ProgramId id = 0;
    PeerCredentials peer;
  };

  struct Handlers {
    // One output report, byte 0 the report ID; on the server's thread. For a server of one
    // program.
    std::function<void(const std::uint8_t* report, std::size_t length)> outputReport;
    // A program took the panel (true) or let go of it or was cut off (false); on the server's
    // thread.
    std::function<void(bool connected)> connectionChanged;
    // A connection was refused or cut off, and why; on the server's thread (and on the thread of
    // stop(), for refusals held back).
    std::function<void(const std::string& what)> notice;

    // For a server of many programs, on the server's thread: a program was taken (its welcome
    // sent); returns whether its screen is shown (the Visibility frame sent right after).
    std::function<bool(const Program& program)> programCame = nullptr;
    // A frame of the program: a report, Screen (well-formed), FrameEnd or ShowNow.
    std::function<void(ProgramId id, const Frame& frame)> programFrame = nullptr;
    // The program let go (Why empty) or was cut off (Why says for what).
    std::function<void(ProgramId id, const std::string& why)> programWent = nullptr;
    // The screens a program that only asks is told of after its welcome (Listing frames, see
    // SocketFraming.h), on the server's thread.
    std::function<std::vector<ListedScreen>()> listing = nullptr;
    // The LEDs its host keeps for itself, told to a program that only asks after the screens
    // (a KeptLeds frame, where any), on the server's thread.
    std::function<unsigned()> keptLeds = nullptr;
  };

  // A connection's peer, as the admission callback sees it.
  struct Peer {
    PeerCredentials credentials;
    std::vector<gid_t> groups;  // its supplementary groups and its primary one
  };
  // What the admission callback decides: both empty to take the program; otherwise the refusal
  // it is sent and the notice to tell.
  struct Admission {
    std::string refusal;
    std::string notice;
  };
  // Who may take a shared panel, and how many at once.
  struct Sharing {
    std::function<Admission(const Peer& peer)> admission;  // empty: every one
    std::size_t maxPrograms = 1;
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

  // The clock that paces the notices of refusals (RefusalNotices; steady_clock until then).
  // Before start().
  void setNoticeClock(const std::function<std::chrono::steady_clock::time_point()>& clock);

  // Sends one input report (byte 0 the report ID) to the program that holds the panel, waiting at
  // most timeoutMs for room in its socket. False when none does, the report cannot be framed, or
  // the program takes no data in time (it is then cut off).
  bool sendInput(const std::uint8_t* report, std::size_t length, int timeoutMs = kSendTimeoutMs);
  // Sends one encoded frame to the program Id (a server of many programs), waiting at most
  // timeoutMs for room in its socket. False when there is no such program, the frame is empty,
  // or the program takes no data in time (it is then cut off).
  bool sendTo(ProgramId id, const std::vector<std::uint8_t>& frame, int timeoutMs);
  // The programs taken now.
  std::size_t programCount() const;

  bool isConnected() const;
  // The process id of the program that holds the panel; 0 while none does.
  pid_t clientPid() const;
  // The socket's path while the panel is offered; empty otherwise.
  std::string socketPath() const;
  // How many times the panel has been offered (1 after start(), more after each reset).
  int offerCount() const;

 private:
  // A connection taken whose hello has not been read yet.
  struct Newcomer {
    std::shared_ptr<FrameChannel> channel;
    std::chrono::steady_clock::time_point deadline;
  };
  bool offer(std::string& error);
  void withdraw();
  void run();
  // Takes up to kMaxAcceptsPerWake connections from the backlog.
  void acceptSome(int listenFd);
  // Reads the newcomer's hello if it has come, and answers it; true when it is done with (also
  // when it went without a word, or its time is up).
  bool hear(const Newcomer& newcomer);
  void answer(const std::shared_ptr<FrameChannel>& channel, Purpose purpose);
  // Takes in a bounded share of the program's frames; false when it is gone (let go or cut off).
  bool readProgram(const std::shared_ptr<FrameChannel>& channel, ProgramId id, bool hungUp);
  // A program of a server of many programs is gone.
  void dropProgram(ProgramId id, const std::string& why);
  void tell(const std::vector<std::string>& lines);
  // The holder is gone (Tell: cut off for what it did, and the notice says so); Reoffer: under a
  // new name.
  void cutOff(const std::string& why, bool reoffer, bool tell);
  void wake();
  bool manyPrograms() const { return FSharing && FSharing->maxPrograms > 1; }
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
  struct Taken {
    ProgramId id;
    std::shared_ptr<FrameChannel> channel;
  };
  std::vector<Taken> FPrograms;  // in the order they came; at most one without Sharing
  ProgramId FNextProgram = 1;
  int FOfferCount = 0;
  bool FStopping = false;

  int FWakeFd = -1;
  std::thread FThread;
  std::function<std::chrono::steady_clock::time_point()> FNoticeClock;
  // The server's thread's own (and stop()'s once it has ended).
  std::vector<Newcomer> FNewcomers;
  RefusalNotices FStrangerNotices;       // connections of those who may not use the panel
  RefusalNotices FSecondProgramNotices;  // programs that came while it was held
};

}  // namespace hid::socketpanel
