#include "server/SocketPanelServer.h"

#include "server/SharedPanel.h"
#include "socket/SocketChannel.h"
#include "socket/SocketDirectory.h"
#include "socket/SocketFraming.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace hid::socketpanel {

namespace {

std::atomic<std::uint32_t> gNextSerial{1};

// True when a server listens at path (a probe connection is made and closed at once).
bool answers(const std::string& path) {
  const LocalConnection probe = connectLocal(path);
  if (probe.fd >= 0) ::close(probe.fd);
  return probe.step == LocalConnection::Step::Connected ||
         (probe.step == LocalConnection::Step::NotConnected && probe.error == EAGAIN);
}

// Removes the sockets that panels of programs that are gone left behind (killed before they
// could remove them).
void removeStaleSockets(const std::string& directory) {
  for (const PanelSocket& panel : listPanelSockets(directory)) {
    if (panel.programRuns) continue;
    const std::string path = directory + "/" + panel.fileName;
    if (!answers(path)) ::unlink(path.c_str());
  }
}

}  // namespace

SocketPanelServer::SocketPanelServer(std::uint16_t vendorId, std::uint16_t productId,
                                     std::uint16_t inputReportLength, Handlers handlers,
                                     std::optional<Sharing> sharing)
    : FVendorId(vendorId),
      FProductId(productId),
      FInputReportLength(inputReportLength),
      FHandlers(std::move(handlers)),
      FSharing(std::move(sharing)),
      FNoun(FSharing ? "shared panel" : "virtual panel") {}

SocketPanelServer::~SocketPanelServer() {
  stop();
}

bool SocketPanelServer::start(std::string& error, const std::string& directory,
                              const std::string& fileName) {
  std::lock_guard lock(FMutex);
  if (FThread.joinable() || FStopping) {
    error = "the virtual panel has been started already";
    return false;
  }
  if (!fileName.empty() && !parsePanelName(fileName)) {
    error = "\"" + fileName + "\" is not a virtual panel's socket name";
    return false;
  }
  const PanelDirectory chosen =
      FSharing ? PanelDirectory{directory, directory.empty() ? "no directory given"
                                                             : servedDirectoryProblem(directory)}
               : panelDirectoryAt(directory);
  if (!chosen.problem.empty()) {
    error = "the " + FNoun + " cannot be offered: " + chosen.problem;
    return false;
  }
  FDirectory = chosen.path;
  FFixedName = fileName;
  removeStaleSockets(FDirectory);
  if (!offer(error)) return false;
  FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWakeFd < 0) {
    error = std::string("the virtual panel cannot be served: ") + std::strerror(errno);
    withdraw();
    return false;
  }
  FThread = std::thread(&SocketPanelServer::run, this);
  return true;
}

// Called with FMutex held.
bool SocketPanelServer::offer(std::string& error) {
  const std::uint32_t serial = gNextSerial++;
  const std::string name =
      FFixedName.empty()
          ? formatPanelName({FVendorId, FProductId, FInputReportLength, ::getpid(), serial})
          : FFixedName;
  const std::string path = FDirectory + "/" + name;
  // Bound and listening under a name that no one lists, then renamed: a program that sees the
  // panel's name appear can connect at once.
  const std::string hidden =
      FDirectory + "/.offer-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  sockaddr_un address;
  if (!makeAddress(path, address) || !makeAddress(hidden, address)) {
    error = "the panel directory's path is too long for a socket: " + FDirectory;
    return false;
  }
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error = path + " exists and is not a socket";
      return false;
    }
    if (answers(path)) {
      error = "another virtual panel already answers at " + path;
      return false;
    }
    ::unlink(path.c_str());  // left behind by a panel that is gone
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("no socket for the virtual panel: ") + std::strerror(errno);
    return false;
  }
  ::unlink(hidden.c_str());
  auto fail = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(hidden.c_str());
    return false;
  };
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("the virtual panel's socket cannot be made in " + FDirectory);
  // A shared panel's socket is open to all: a program that may not use it is told why.
  if (::chmod(hidden.c_str(), FSharing ? 0666 : 0600) != 0)
    return fail("the " + FNoun + "'s socket cannot be given its mode");
  if (::listen(fd, kListenBacklog) != 0) return fail("the virtual panel's socket cannot listen");
  if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      ::close(fd);
      ::unlink(hidden.c_str());
      error = "another virtual panel already answers at " + path;
      return false;
    }
    return fail("the virtual panel's socket cannot be named " + path);
  }
  FListenFd = fd;
  FPath = path;
  ++FOfferCount;
  return true;
}

// Called with FMutex held.
void SocketPanelServer::withdraw() {
  if (FListenFd < 0) return;
  ::unlink(FPath.c_str());
  ::close(FListenFd);
  FListenFd = -1;
  FPath.clear();
}

void SocketPanelServer::stop() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  if (FThread.joinable()) {
    wake();
    FThread.join();
  }
  std::vector<Taken> programs;
  {
    std::lock_guard lock(FMutex);
    withdraw();
    programs = std::move(FPrograms);
    FPrograms.clear();
    if (FWakeFd >= 0) ::close(FWakeFd);
    FWakeFd = -1;
  }
  // The server's thread has ended: its own are this thread's now.
  FNewcomers.clear();
  tell(FStrangerNotices.flush(true));
  tell(FSecondProgramNotices.flush(true));
  for (const Taken& program : programs) {
    program.channel->shutdown("the virtual panel was closed");
    if (manyPrograms()) {
      if (FHandlers.programWent) FHandlers.programWent(program.id, "the panel was withdrawn");
    } else if (FHandlers.connectionChanged) {
      FHandlers.connectionChanged(false);
    }
  }
}

void SocketPanelServer::setNoticeClock(
    const std::function<std::chrono::steady_clock::time_point()>& clock) {
  FNoticeClock = clock;
  FStrangerNotices = RefusalNotices(clock);
  FSecondProgramNotices = RefusalNotices(clock);
}

void SocketPanelServer::wake() {
  if (FWakeFd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
}

bool SocketPanelServer::sendInput(const std::uint8_t* report, std::size_t length, int timeoutMs) {
  std::shared_ptr<FrameChannel> client;
  {
    std::lock_guard lock(FMutex);
    if (!FPrograms.empty()) client = FPrograms.front().channel;
  }
  if (!client) return false;
  const std::vector<std::uint8_t> frame = encodeFrame(FrameKind::Report, report, length);
  if (frame.empty()) return false;
  // A program that takes no data is shut out by send(); the server's thread then sees the channel
  // closed, cuts the program off and offers the panel anew.
  return client->send(frame, timeoutMs);
}

bool SocketPanelServer::sendTo(ProgramId id, const std::vector<std::uint8_t>& frame,
                               int timeoutMs) {
  std::shared_ptr<FrameChannel> channel;
  {
    std::lock_guard lock(FMutex);
    for (const Taken& program : FPrograms)
      if (program.id == id) channel = program.channel;
  }
  if (!channel) return false;
  // One that takes no data is shut out by send(); the server's thread then sees it closed.
  const bool sent = channel->send(frame, timeoutMs);
  if (!sent && channel->broken()) wake();
  return sent;
}

std::size_t SocketPanelServer::programCount() const {
  std::lock_guard lock(FMutex);
  return FPrograms.size();
}

bool SocketPanelServer::isConnected() const {
  std::lock_guard lock(FMutex);
  return !FPrograms.empty();
}

pid_t SocketPanelServer::clientPid() const {
  std::lock_guard lock(FMutex);
  if (FPrograms.empty()) return 0;
  const std::optional<PeerCredentials> peer = peerCredentials(FPrograms.front().channel->fd());
  return peer ? peer->pid : 0;
}

std::string SocketPanelServer::socketPath() const {
  std::lock_guard lock(FMutex);
  return FPath;
}

int SocketPanelServer::offerCount() const {
  std::lock_guard lock(FMutex);
  return FOfferCount;
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until due, for poll(): 0 when due has passed.
int msUntil(Clock::time_point due, Clock::time_point now) {
  if (due <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, 60000));
}

}  // namespace

void SocketPanelServer::run() {
  std::vector<pollfd> entries;
  std::vector<Taken> programs;
  for (;;) {
    int listenFd;
    {
      std::lock_guard lock(FMutex);
      if (FStopping) return;
      programs = FPrograms;
      listenFd = FListenFd;
    }
    entries.assign({{FWakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}});
    for (const Taken& program : programs)
      entries.push_back({program.channel->fd(), POLLIN | POLLRDHUP, 0});
    const std::size_t firstNewcomer = entries.size();
    // Without a socket (offering anew failed), try again now and then; otherwise wake for the
    // first newcomer whose time is up and for the refusals held back.
    int timeoutMs = listenFd < 0 ? 1000 : -1;
    // Frames already read from the program's socket beyond the last wake-up's share: the socket
    // may have nothing more to wake the poll for.
    for (const Taken& program : programs)
      if (program.channel->frameWaiting()) timeoutMs = 0;
    const Clock::time_point now = Clock::now();
    auto wakeAt = [&](int ms) { timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms); };
    for (const Newcomer& newcomer : FNewcomers) {
      entries.push_back({newcomer.channel->fd(), POLLIN | POLLRDHUP, 0});
      wakeAt(msUntil(newcomer.deadline, now));
    }
    const Clock::time_point noticesNow = FNoticeClock ? FNoticeClock() : now;
    for (const RefusalNotices* notices : {&FStrangerNotices, &FSecondProgramNotices})
      if (const auto due = notices->flushDue()) wakeAt(msUntil(*due, noticesNow));
    const int ready = ::poll(entries.data(), entries.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return;
    if (entries[0].revents) {
      uint64_t count;
      [[maybe_unused]] const ssize_t got = ::read(FWakeFd, &count, sizeof count);
    }
    if (listenFd < 0) {
      std::string error;
      std::lock_guard lock(FMutex);
      if (!FStopping && FListenFd < 0 && !offer(error) && FHandlers.notice)
        FHandlers.notice("the virtual panel cannot be offered again: " + error);
      continue;
    }
    // A program that has hung up is read to its end before anyone new is answered: what it sent
    // last still reaches the glass, and a program that comes back at once (its connection broke
    // while this panel was stopped, say) is not refused in favour of its own closed connection.
    bool someHungUp = false;
    for (std::size_t i = 0; i < programs.size(); ++i)
      someHungUp = someHungUp || (entries[2 + i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    if (!someHungUp) {
      // Those taken before first, then a bounded share of the backlog.
      const Clock::time_point heard = Clock::now();
      std::size_t index = firstNewcomer;
      std::erase_if(FNewcomers, [&](const Newcomer& newcomer) {
        const pollfd& entry = entries[index++];
        return (entry.revents || heard >= newcomer.deadline) && hear(newcomer);
      });
      if (entries[1].revents) acceptSome(listenFd);
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const short events = entries[2 + i].revents;
      // A channel broken by a send is gone too, whatever poll() says; frames read beyond the
      // last share wait in the channel, with nothing more on the socket to wake the poll.
      if (events || programs[i].channel->broken() || programs[i].channel->frameWaiting())
        readProgram(programs[i].channel, programs[i].id,
                    (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
    }
    tell(FStrangerNotices.flush());
    tell(FSecondProgramNotices.flush());
  }
}

bool SocketPanelServer::readProgram(const std::shared_ptr<FrameChannel>& channel, ProgramId id,
                                    bool hungUp) {
  // A bounded share per wake-up: a program that sends without pause must not keep the thread
  // from the other programs, new connections and a request to stop. One that has hung up sent
  // all it will.
  for (int handled = 0; hungUp || handled < kMaxFramesPerWake; ++handled) {
    Frame frame;
    const FrameChannel::Status status = channel->receive(frame, 0);
    if (status == FrameChannel::Status::Timeout) return true;
    if (status == FrameChannel::Status::Closed) {
      const bool misbehaved = !channel->endedByPeer();
      if (manyPrograms()) {
        dropProgram(id, misbehaved ? channel->brokenReason() : std::string());
      } else {
        // A shared panel is offered anew also when its holder simply lets go: the programs that
        // wait for it (they were refused while it was held) see a new panel and try again.
        cutOff(channel->brokenReason(), misbehaved || FSharing.has_value(), misbehaved);
      }
      return false;
    }
    std::string wrong;
    switch (frame.kind) {
      case FrameKind::Report:
        break;
      case FrameKind::Screen:
        if (!decodeScreen(frame)) wrong = "the program sent a malformed screen request";
        break;
      case FrameKind::FrameEnd:
      case FrameKind::ShowNow:
        if (!isMark(frame, frame.kind)) wrong = "the program sent a malformed mark";
        break;
      default:
        wrong = "the program sent a frame that only a panel sends";
        break;
    }
    if (!wrong.empty()) {
      channel->shutdown(wrong);
      if (manyPrograms())
        dropProgram(id, channel->brokenReason());
      else
        cutOff(channel->brokenReason(), true, true);
      return false;
    }
    if (manyPrograms()) {
      if (FHandlers.programFrame) FHandlers.programFrame(id, frame);
    } else if (frame.kind == FrameKind::Report && FHandlers.outputReport) {
      // One program is always shown: its screen messages change nothing.
      FHandlers.outputReport(frame.payload.data(), frame.payload.size());
    }
  }
  return true;
}

void SocketPanelServer::dropProgram(ProgramId id, const std::string& why) {
  bool found = false;
  {
    std::lock_guard lock(FMutex);
    found = std::erase_if(FPrograms, [id](const Taken& program) { return program.id == id; }) > 0;
  }
  if (found && FHandlers.programWent) FHandlers.programWent(id, why);
}

void SocketPanelServer::acceptSome(int listenFd) {
  for (int taken = 0; taken < kMaxAcceptsPerWake; ++taken) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto channel = std::make_shared<FrameChannel>(fd);
    std::string refusal;
    std::string notice;
    admission(fd, refusal, notice);
    if (!refusal.empty()) {
      // Not heard at all; never waited for (a fresh connection has room for the refusal).
      channel->send(encodeRefusal(refusal), 0);
      tell(FStrangerNotices.refused(notice));
      continue;  // the channel closes the connection
    }
    const Newcomer newcomer{channel, Clock::now() + std::chrono::milliseconds(kHelloWaitMs)};
    if (hear(newcomer)) continue;
    if (FNewcomers.size() >= kMaxAwaitingHello) FNewcomers.erase(FNewcomers.begin());
    FNewcomers.push_back(newcomer);
  }
}

bool SocketPanelServer::hear(const Newcomer& newcomer) {
  Frame frame;
  switch (newcomer.channel->receive(frame, 0)) {
    case FrameChannel::Status::Timeout:
      return Clock::now() >= newcomer.deadline;  // closed without an answer
    case FrameChannel::Status::Closed:
      return true;  // gone without a word: a look whether the panel answers at all
    case FrameChannel::Status::Frame:
      break;
  }
  const std::optional<Purpose> purpose = helloPurpose(frame);
  if (!purpose) {
    newcomer.channel->send(encodeRefusal("the program did not say hello (panel protocol " +
                                         std::to_string(kProtocolVersion) + ")"),
                           0);
    return true;
  }
  answer(newcomer.channel, *purpose);
  return true;
}

void SocketPanelServer::answer(const std::shared_ptr<FrameChannel>& channel, Purpose purpose) {
  std::string refusal;
  {
    std::lock_guard lock(FMutex);
    const std::size_t most = FSharing ? std::max<std::size_t>(FSharing->maxPrograms, 1) : 1;
    if (FPrograms.size() >= most && most > 1) {
      refusal = "the shared panel shows " + std::to_string(most) +
                " programs' screens, as many as it takes";
    } else if (FPrograms.size() >= most) {
      const std::optional<PeerCredentials> holder =
          peerCredentials(FPrograms.front().channel->fd());
      if (FSharing)
        refusal =
            "the shared panel is in use by " +
            (holder ? "pid " + std::to_string(holder->pid) + " (user " + userName(holder->uid) + ")"
                    : std::string("another program"));
      else
        refusal = "the virtual panel is in use by another program" +
                  (holder ? " (pid " + std::to_string(holder->pid) + ")" : std::string());
    }
  }
  // A listing that asks a panel of many programs is welcomed: it only looks.
  if (!refusal.empty() && !(purpose == Purpose::Ask && manyPrograms())) {
    channel->send(encodeRefusal(refusal), 0);
    // A listing that asks is told who holds the panel; it is no second program.
    if (purpose == Purpose::Use)
      tell(FSecondProgramNotices.refused("refused a second program: " + refusal));
    return;  // the channel closes the connection
  }
  if (purpose == Purpose::Ask) {
    // Answered, told of the screens, and closed: it only asked. A fresh socket has room for
    // them (a few kilobytes at most); one that takes them not at once is not waited for.
    if (!channel->send(encodeWelcome(), 0)) return;
    if (manyPrograms() && FHandlers.listing)
      for (const ListedScreen& screen : FHandlers.listing())
        if (!channel->send(encodeListing(screen), 0)) return;
    if (manyPrograms() && FHandlers.keptLeds)
      if (const unsigned kept = FHandlers.keptLeds()) channel->send(encodeKeptLeds(kept), 0);
    return;
  }
  const std::optional<PeerCredentials> peer = peerCredentials(channel->fd());
  ProgramId id;
  // The holder before the welcome: a program that has its welcome finds the panel held.
  {
    std::lock_guard lock(FMutex);
    id = FNextProgram++;
    FPrograms.push_back({id, channel});
  }
  if (!channel->send(encodeWelcome(), 0)) {
    std::lock_guard lock(FMutex);
    std::erase_if(FPrograms, [id](const Taken& program) { return program.id == id; });
    return;
  }
  if (!manyPrograms()) {
    // The one program is always shown; it is not told so (a program that asks nothing of screens
    // reads its reports as ever).
    if (FHandlers.connectionChanged) FHandlers.connectionChanged(true);
    return;
  }
  const bool shown =
      FHandlers.programCame && FHandlers.programCame(Program{id, peer.value_or(PeerCredentials{})});
  channel->send(encodeVisibility(shown), 0);
}

void SocketPanelServer::tell(const std::vector<std::string>& lines) {
  if (!FHandlers.notice) return;
  for (const std::string& line : lines) FHandlers.notice(line);
}

void SocketPanelServer::admission(int fd, std::string& refusal, std::string& notice) const {
  if (!FSharing) {
    if (const std::string foreign = foreignPeerProblem(fd); !foreign.empty()) {
      refusal = "this virtual panel belongs to user " + std::to_string(::geteuid());
      notice = "refused a connection: " + foreign;
    }
    return;
  }
  const std::optional<PeerCredentials> peer = peerCredentials(fd);
  const std::optional<std::vector<gid_t>> groups = peerGroups(fd);
  if (!peer || !groups) {
    refusal = "the shared panel cannot tell who you are";
    notice = "refused a connection: its peer's credentials cannot be read";
    return;
  }
  if (!FSharing->admission) return;
  const Admission decided = FSharing->admission(Peer{*peer, *groups});
  refusal = decided.refusal;
  notice = decided.notice.empty() && !refusal.empty()
               ? "refused pid " + std::to_string(peer->pid) + ": " + refusal
               : decided.notice;
}

void SocketPanelServer::cutOff(const std::string& why, bool reoffer, bool tell) {
  std::string error;
  bool offered = true;
  {
    std::lock_guard lock(FMutex);
    FPrograms.clear();
    if (reoffer && !FStopping) {
      // The program may still believe it holds the panel: a new name makes it let go and attach
      // anew, as to a panel that was reset.
      withdraw();
      offered = offer(error);
    }
  }
  if (FHandlers.connectionChanged) FHandlers.connectionChanged(false);
  if (tell && FHandlers.notice) FHandlers.notice("cut off the program: " + why);
  if (!offered && FHandlers.notice)
    FHandlers.notice("the " + FNoun + " cannot be offered again: " + error);
}

}  // namespace hid::socketpanel
