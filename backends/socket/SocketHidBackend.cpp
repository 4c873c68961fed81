#include "backends/socket/SocketHidBackend.h"

#include "backends/socket/SocketDirectoryWatcher.h"
#include "backends/socket/SocketGreetingWaiter.h"
#include "server/SharedPanel.h"
#include "socket/SocketChannel.h"
#include "socket/SocketDirectory.h"
#include "socket/SocketFraming.h"
#include "socket/SocketPanelName.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace hid {

using namespace socketpanel;

namespace {

// The notices of the screen shown or hidden that a connection keeps untaken.
constexpr std::size_t kMostShownChangesKept = 16;

static_assert(static_cast<int>(hid::ScreenPriority::Alert) ==
                  static_cast<int>(socketpanel::ScreenPriority::Alert),
              "a screen's priority goes on the wire as its number");

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Lets connections ask for a rescan for as long as the backend lives.
struct SocketHidBackend::ChangeRelay {
  std::mutex Mutex;
  SocketHidBackend* Backend = nullptr;

  // The connection to the panel at path broke; reason is empty where the panel ended it.
  void lost(const std::string& path, const std::string& reason) {
    std::lock_guard lock(Mutex);
    if (!Backend) return;
    Backend->connectionLost(path, reason);
    Backend->notifyChange();
  }
};

class SocketHidBackend::SocketConnection : public Connection {
 public:
  // Version: the protocol version the panel welcomed with.
  SocketConnection(std::unique_ptr<FrameChannel> channel, std::shared_ptr<ChangeRelay> relay,
                   std::string path, std::uint8_t version)
      : FChannel(std::move(channel)),
        FRelay(std::move(relay)),
        FPath(std::move(path)),
        FScreens(version >= kScreenMessagesVersion) {}

  ~SocketConnection() override {
    if (!FWatcher.joinable()) return;
    {
      std::lock_guard lock(FWatchMutex);
      FStopWatching = true;
    }
    FWatchWake.notify_one();
    const std::uint64_t one = 1;
    // The watcher may be in poll(): the event descriptor wakes it.
    while (::write(FStopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    FWatcher.join();
    ::close(FStopFd);
  }

  bool write(const std::uint8_t* report, std::size_t length) override {
    const std::vector<std::uint8_t> frame = encodeFrame(FrameKind::Report, report, length);
    if (frame.empty()) return false;  // no report, or longer than a frame carries
    return send(frame);
  }

  // The screen messages go only to a panel that understands them; an older one has no screens.
  bool setScreen(const ScreenSettings& settings) override {
    return !FScreens ||
           send(encodeScreen({static_cast<socketpanel::ScreenPriority>(settings.priority),
                              settings.alertMs, settings.name}));
  }
  bool markFrameEnd() override { return !FScreens || send(encodeFrameEnd()); }
  bool requestShow() override { return !FScreens || send(encodeShowNow()); }

  std::vector<bool> takeShownChanges() override {
    // None came: no lock (the session asks after every look, LCDd's module at every flush).
    if (!FShownWaiting.load()) return {};
    std::lock_guard lock(FShownMutex);
    FShownWaiting = false;
    return std::exchange(FShownChanges, {});
  }

  // The reports' frames in one buffer and one send: a transfer costs one system call.
  std::size_t writeEach(const std::uint8_t* reports, std::size_t length,
                        std::size_t count) override {
    return sendReports(reports, length, count, false);
  }
  // The picture's end mark goes in the same send as its reports.
  std::size_t writePicture(const std::uint8_t* reports, std::size_t length, std::size_t count,
                           bool& marked) override {
    const std::size_t written = sendReports(reports, length, count, FScreens);
    marked = count > 0 && written == count;
    return written;
  }

  // A frame already taken in, or the watcher found the socket readable (or ended) since a read
  // last found it empty. The watcher starts at the first call: a connection whose reader waits in
  // read() (its own thread) has none.
  bool inputMayWait() override {
    if (FChannel->broken() || FChannel->frameWaiting()) return true;
    if (!FWatcher.joinable() && !startWatcher()) return true;
    return FReadable.load();
  }

  int read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override {
    Frame frame;
    const bool watched = FWatcher.joinable();
    if (watched) {
      // Cleared before the socket is read: whatever comes after this read is seen by the watcher.
      {
        std::lock_guard lock(FWatchMutex);
        FReadable = false;
      }
      FWatchWake.notify_one();
    }
    const FrameChannel::Status status = FChannel->receive(frame, timeoutMs);
    // More may follow what this read took: the next look reads again.
    if (watched && status != FrameChannel::Status::Timeout) FReadable = true;
    switch (status) {
      case FrameChannel::Status::Timeout:
        return 0;
      case FrameChannel::Status::Closed:
        lost();
        return -1;
      case FrameChannel::Status::Frame:
        break;
    }
    if (frame.kind == FrameKind::Visibility) {
      if (const std::optional<bool> shown = decodeVisibility(frame)) {
        std::lock_guard lock(FShownMutex);
        // Bounded for a reader that never takes them (the component): the oldest go.
        if (FShownChanges.size() >= kMostShownChangesKept)
          FShownChanges.erase(FShownChanges.begin());
        FShownChanges.push_back(*shown);
        FShownWaiting = true;
        return 0;  // taken at once through takeShownChanges()
      }
    }
    if (frame.kind != FrameKind::Report) {
      FChannel->shutdown("the panel sent an unexpected frame");
      lost();
      return -1;
    }
    const std::size_t count = std::min(capacity, frame.payload.size());
    std::memcpy(buffer, frame.payload.data(), count);
    return static_cast<int>(count);
  }

  bool broken() const override { return FChannel->broken(); }

 private:
  bool send(const std::vector<std::uint8_t>& frame) {
    if (FChannel->send(frame, kWriteTimeoutMs)) return true;
    lost();
    return false;
  }

  // Count reports of Length bytes as frames, and a frame end mark after them with Mark, in one
  // send. Returns Count when they went, 0 when not (nothing is sent of a batch with a report too
  // long for a frame).
  std::size_t sendReports(const std::uint8_t* reports, std::size_t length, std::size_t count,
                          bool mark) {
    if (count == 0) return 0;
    const std::vector<std::uint8_t> end = mark ? encodeFrameEnd() : std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> frames;
    frames.reserve(count * (kHeaderLength + length) + end.size());
    for (std::size_t i = 0; i < count; ++i)
      if (!appendFrame(frames, FrameKind::Report, reports + i * length, length))
        return 0;  // no report, or longer than a frame carries
    frames.insert(frames.end(), end.begin(), end.end());
    return send(frames) ? count : 0;
  }

  bool startWatcher() {
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopFd < 0) return false;
    FReadable = true;  // nothing looked at yet
    FWatcher = std::thread([this] { watch(); });
    return true;
  }

  // Waits, while no read is due, for the socket to become readable (or to end) and says so in
  // FReadable. Reads nothing: the reader's thread still does all the receiving.
  void watch() {
    for (;;) {
      {
        std::unique_lock lock(FWatchMutex);
        FWatchWake.wait(lock, [&] { return FStopWatching || !FReadable; });
        if (FStopWatching) return;
      }
      pollfd entries[2] = {{FChannel->fd(), POLLIN, 0}, {FStopFd, POLLIN, 0}};
      const int ready = ::poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && entries[1].revents) return;
      // Readable, ended, or poll() failed: the reader finds out which.
      FReadable = true;
      if (ready < 0) return;
    }
  }

  // The connection is over: the controllers look again and drop it (the panel may have gone, moved
  // or stalled).
  void lost() {
    if (FLostTold.exchange(true)) return;
    FRelay->lost(FPath, FChannel->endedByPeer() ? std::string() : FChannel->brokenReason());
  }

  std::unique_ptr<FrameChannel> FChannel;
  std::shared_ptr<ChangeRelay> FRelay;
  const std::string FPath;
  const bool FScreens;  // the panel understands the screen messages
  std::atomic<bool> FLostTold{false};
  std::mutex FShownMutex;
  std::vector<bool> FShownChanges;         // guarded by FShownMutex
  std::atomic<bool> FShownWaiting{false};  // FShownChanges is not empty; set under FShownMutex
  // The watcher behind inputMayWait(), started by its first call.
  std::mutex FWatchMutex;
  std::condition_variable FWatchWake;
  bool FStopWatching = false;         // guarded by FWatchMutex
  std::atomic<bool> FReadable{true};  // set false under FWatchMutex
  int FStopFd = -1;
  std::thread FWatcher;
};

SocketHidBackend::SocketHidBackend() : SocketHidBackend(panelDirectory()) {}

SocketHidBackend::SocketHidBackend(std::string directory)
    : SocketHidBackend(PanelDirectory{directory, privateDirectoryProblem(directory, true)}) {}

SocketHidBackend::SocketHidBackend(PanelDirectory directory)
    : FDirectory(std::move(directory.path)),
      FInitialProblem(std::move(directory.problem)),
      FRelay(std::make_shared<ChangeRelay>()) {
  start();
}

SocketHidBackend::SocketHidBackend(Shared shared)
    : FDirectory(std::move(shared.directory)),
      FShared(true),
      FTrustedOwners(shared.trustedOwners.empty() ? trustedShareOwners()
                                                  : std::move(shared.trustedOwners)),
      FNoun("shared panel"),
      FRelay(std::make_shared<ChangeRelay>()) {
  start();
}

void SocketHidBackend::start() {
  FRelay->Backend = this;
  FWaiter = std::make_unique<GreetingWaiter>(
      [this] { notifyChange(); },
      [this](const std::string& path, GreetingWaiter::Outcome outcome) {
        if (outcome == GreetingWaiter::Outcome::GaveUp) troubled(path);
      });
  if (FShared)
    FWatcher = std::make_unique<SocketDirectoryWatcher>(
        FDirectory,
        [this] {
          uid_t owner = 0;
          bool missing = false;
          return directoryProblem(owner, missing).empty() && !missing;
        },
        [this] { notifyChange(); });
  else if (FInitialProblem.empty())
    FWatcher = std::make_unique<SocketDirectoryWatcher>(FDirectory, [this] { notifyChange(); });
}

SocketHidBackend::~SocketHidBackend() {
  FWatcher.reset();
  {
    std::lock_guard lock(FRelay->Mutex);
    FRelay->Backend = nullptr;
  }
  FWaiter.reset();
}

void SocketHidBackend::troubled(const std::string& path) {
  const auto retry = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryDelayMs);
  {
    std::lock_guard lock(FTroubleMutex);
    FTroubled[path] = retry;
  }
  FWaiter->callBackAt(retry);
}

void SocketHidBackend::connectionLost(const std::string& path, const std::string& reason) {
  if (!reason.empty())
    warnOnce("the connection to the " + FNoun + " " + path + " broke (" + reason +
             "); it is looked for again");
  troubled(path);
}

std::string SocketHidBackend::directoryProblem(uid_t& owner, bool& missing) const {
  missing = false;
  if (FShared) {
    const SharedDirectoryCheck check = checkSharedDirectory(FDirectory, FTrustedOwners);
    missing = check.missing;
    owner = check.owner;
    return check.missing ? "there is no " + FDirectory + " (the panel service does not run)"
                         : check.problem;
  }
  owner = ::geteuid();
  if (!FInitialProblem.empty()) return FInitialProblem;
  return privateDirectoryProblem(FDirectory, true);
}

std::vector<InterfaceInfo> SocketHidBackend::enumerate() {
  uid_t owner = 0;
  bool missing = false;
  const std::string problem = directoryProblem(owner, missing);
  if (!problem.empty()) {
    // A shared directory that is not there is no fault: the service that offers it does not run.
    if (!missing) warnOnce("no " + FNoun + " is listed: " + problem);
    return {};
  }
  std::vector<PanelSocket> found = listPanelSockets(FDirectory, owner);
  // A socket left behind by a program that is gone (killed before it could remove it).
  std::erase_if(found, [](const PanelSocket& panel) { return !panel.programRuns; });
  // In the order in which the panels were offered.
  std::sort(found.begin(), found.end(), [](const PanelSocket& a, const PanelSocket& b) {
    return std::tie(a.changed.tv_sec, a.changed.tv_nsec, a.fileName) <
           std::tie(b.changed.tv_sec, b.changed.tv_nsec, b.fileName);
  });
  std::vector<InterfaceInfo> result;
  {
    std::lock_guard lock(FTroubleMutex);
    std::erase_if(FTroubled, [&](const auto& entry) {
      return std::none_of(found.begin(), found.end(), [&](const PanelSocket& panel) {
        return FDirectory + "/" + panel.fileName == entry.first;
      });
    });
  }
  for (const PanelSocket& panel : found) {
    InterfaceInfo info;
    info.path = FDirectory + "/" + panel.fileName;
    info.vendorId = panel.name.vendorId;
    info.productId = panel.name.productId;
    info.productName = FShared
                           ? "Velquon panel shared by the panel service (pid " +
                                 std::to_string(panel.name.pid) + ")"
                           : "Velquon virtual panel (pid " + std::to_string(panel.name.pid) + ")";
    info.origin = "socket";
    info.location = FDirectory;
    result.push_back(std::move(info));
  }
  return result;
}

HIDP_CAPS SocketHidBackend::capabilities(const InterfaceInfo& info) {
  HIDP_CAPS caps;
  const std::optional<PanelName> name = parsePanelName(fileNameOf(info.path));
  if (!name) return caps;
  caps.UsagePage = 0xFF00;
  caps.Usage = 0x01;
  caps.InputReportByteLength = name->inputReportLength;
  caps.OutputReportByteLength = name->inputReportLength;
  return caps;
}

std::string SocketHidBackend::accessProblem(const InterfaceInfo& info) {
  uid_t owner = 0;
  bool missing = false;
  const std::string problem = directoryProblem(owner, missing);
  if (!problem.empty()) return problem;
  struct stat status {};
  if (::lstat(info.path.c_str(), &status) != 0) return "the " + FNoun + " has gone";
  if (!isSocketOf(status, owner)) return info.path + " is not a " + FNoun + " of its user";
  return {};
}

std::string SocketHidBackend::useProblem(const InterfaceInfo& info) {
  if (std::string problem = accessProblem(info); !problem.empty()) return problem;
  std::string error;
  // Only asks: the panel answers as it would answer a program, but nobody takes it meanwhile.
  return connect(info, Purpose::Ask, error) ? std::string() : error;
}

std::unique_ptr<Connection> SocketHidBackend::open(const InterfaceInfo& info, std::string& error) {
  return connect(info, Purpose::Use, error);
}

std::unique_ptr<Connection> SocketHidBackend::connect(const InterfaceInfo& info, Purpose purpose,
                                                      std::string& error) {
  const bool asking = purpose == Purpose::Ask;
  const std::optional<PanelName> name = parsePanelName(fileNameOf(info.path));
  if (!name || directoryOf(info.path) != FDirectory) {
    error = info.path + " is not a " + FNoun;
    return nullptr;
  }
  uid_t owner = 0;
  bool missing = false;
  if (const std::string problem = directoryProblem(owner, missing); !problem.empty()) {
    error = FNoun + "s are not used: " + problem;
    return nullptr;
  }
  struct stat status {};
  if (::lstat(info.path.c_str(), &status) != 0) {
    error = "the " + FNoun + " has gone (" + info.path + ")";
    return nullptr;
  }
  if (!isSocketOf(status, owner)) {
    error = info.path + " is not a socket of user " + std::to_string(owner) + "; it is not opened";
    return nullptr;
  }
  std::uint8_t greetedVersion = 0;
  if (std::unique_ptr<FrameChannel> greeted =
          asking ? nullptr : FWaiter->takeGreeted(info.path, greetedVersion)) {
    std::lock_guard lock(FTroubleMutex);
    FTroubled.erase(info.path);
    return std::make_unique<SocketConnection>(std::move(greeted), FRelay, info.path,
                                              greetedVersion);
  }
  if (FWaiter->awaiting(info.path)) {
    error = "the " + FNoun + " has not answered yet; its answer is waited for";
    return nullptr;
  }
  bool retry = false;
  if (!asking) {
    std::lock_guard lock(FTroubleMutex);
    const auto troubledPanel = FTroubled.find(info.path);
    if (troubledPanel != FTroubled.end()) {
      if (std::chrono::steady_clock::now() < troubledPanel->second) {
        error = "the " + FNoun +
                " broke off or did not answer a moment ago; it is tried again "
                "shortly";
        return nullptr;
      }
      retry = true;
    }
  }
  // Waits in line behind a flood of connections for as long as it would wait for the answer.
  const int waitMs = retry ? kRetryGreetingWaitMs : kHandshakeTimeoutMs;
  const LocalConnection connection = connectLocal(info.path, waitMs);
  switch (connection.step) {
    case LocalConnection::Step::PathTooLong:
      error = "the " + FNoun + "'s socket path is too long: " + info.path;
      return nullptr;
    case LocalConnection::Step::NoSocket:
      error = "no socket for the " + FNoun + ": " + std::strerror(connection.error);
      return nullptr;
    case LocalConnection::Step::NotConnected:
      if (connection.error == ECONNREFUSED || connection.error == ENOENT)
        error = "the " + FNoun + " does not answer: its program has gone (" + info.path + ")";
      else if (connection.error == EAGAIN) {
        error = "the " + FNoun + " is too busy to take a connection";
        troubled(info.path);  // a panel that is stopped takes no more connections
      } else
        error =
            "the " + FNoun + " cannot be reached: " + std::string(std::strerror(connection.error));
      return nullptr;
    case LocalConnection::Step::Connected:
      break;
  }
  auto channel = std::make_unique<FrameChannel>(connection.fd);
  // Only a panel of the directory's owner (this user, for a private directory) is talked to.
  if (const std::string foreign = peerUserProblem(connection.fd, owner); !foreign.empty()) {
    error = "the " + FNoun + " is refused: " + foreign;
    return nullptr;
  }
  Frame frame;
  // A panel that refuses without hearing the hello (a program of a stranger) may have written its
  // refusal and closed before the hello went: the refusal still waits to be read.
  const bool heard = channel->send(encodeHello(purpose), kWriteTimeoutMs);
  if (!heard && (channel->receiveLeftOver(frame) != FrameChannel::Status::Frame ||
                 frame.kind != FrameKind::Refusal)) {
    error = "the " + FNoun + " closed the connection: " + channel->brokenReason();
    troubled(info.path);
    return nullptr;
  }
  switch (heard ? channel->receive(frame, waitMs) : FrameChannel::Status::Frame) {
    case FrameChannel::Status::Timeout:
      if (retry) {
        FWaiter->await(
            info.path, std::move(channel),
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs));
        error = "the " + FNoun + " has not answered yet; its answer is waited for";
        return nullptr;
      }
      error =
          "the " + FNoun + " did not answer within " + std::to_string(kHandshakeTimeoutMs) + " ms";
      troubled(info.path);
      return nullptr;
    case FrameChannel::Status::Closed:
      error = "the " + FNoun + " closed the connection: " + channel->brokenReason();
      troubled(info.path);
      return nullptr;
    case FrameChannel::Status::Frame:
      break;
  }
  if (frame.kind == FrameKind::Refusal) {
    error = "the " + FNoun +
            " refused the connection: " + std::string(frame.payload.begin(), frame.payload.end());
    return nullptr;
  }
  if (frame.kind != FrameKind::Welcome) {
    error = "the " + FNoun + " did not greet as a panel does";
    troubled(info.path);
    return nullptr;
  }
  {
    std::lock_guard lock(FTroubleMutex);
    FTroubled.erase(info.path);
  }
  return std::make_unique<SocketConnection>(std::move(channel), FRelay, info.path,
                                            decodeWelcome(frame).value_or(0));
}

}  // namespace hid
