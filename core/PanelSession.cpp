#include "core/PanelSession.h"

#include "protocol/Expander.h"
#include "protocol/FrameTransfer.h"
#include "protocol/PanelIds.h"
#include "protocol/Reports.h"
#include "protocol/SessionSequences.h"

#include <algorithm>
#include <array>
#include <utility>

namespace core {

namespace {

// How long one read of the session's thread waits: the longest that close() and a look after a
// change wait for it while a panel is attached.
constexpr auto kReadSlice = std::chrono::milliseconds(100);
// The most input reports that one poll() takes in.
constexpr int kMostReportsPerPoll = 32;

// A lost panel's reason as the notice's detail and the session's problem tell it.
const char* lossText(SessionNotice::Reason reason) {
  using enum SessionNotice::Reason;
  switch (reason) {
    case Unplugged:
      return "it was unplugged";
    case Unreadable:
      return "it can no longer be read";
    case WriteFailed:
      return "a write failed";
    case ScreenRefused:
      return "it could not be told the screen";
    case None:
      break;
  }
  return "it failed";
}

std::uint8_t withLeds(std::uint8_t expander, unsigned leds) {
  for (std::size_t led = 0; led < protocol::kLedBits.size(); ++led)
    expander = protocol::withLedBits(expander, protocol::kLedBits[led], (leds >> led & 1) != 0);
  return expander;
}

// Why the panels found could not be used: each reason once, with the interfaces it holds for
// ("PATH, PATH: WHY; PATH: WHY"; the two interfaces of a USB panel without access share one), and
// the kind that tells a program the most: one held (it may wait for it), else one this user may not
// use, else some other failure.
class Refusals {
 public:
  void add(const std::string& path, const std::string& why, ProblemKind kind) {
    if (rank(kind) > rank(FKind)) FKind = kind;
    for (auto& [paths, reason] : FReasons)
      if (reason == why) {
        paths += ", " + path;
        return;
      }
    FReasons.emplace_back(path, why);
  }
  bool empty() const { return FReasons.empty(); }
  ProblemKind kind() const { return FKind; }
  std::string text() const {
    std::string text;
    for (const auto& [paths, reason] : FReasons) {
      if (!text.empty()) text += "; ";
      text += paths + ": " + reason;
    }
    return text;
  }

 private:
  static int rank(ProblemKind kind) {
    switch (kind) {
      case ProblemKind::None:
        return 0;
      case ProblemKind::NotFound:
      case ProblemKind::Other:
        return 1;
      case ProblemKind::NoPermission:
        return 2;
      case ProblemKind::Busy:
        return 3;
    }
    return 1;
  }

  std::vector<std::pair<std::string, std::string>> FReasons;  // the interfaces' paths, the reason
  ProblemKind FKind = ProblemKind::None;
};

}  // namespace

// Gathers a protocol operation's reports and writes them to the attached panel at once, in order,
// until one fails (a socket panel takes them in one system call).
class PanelSession::Sink final : public protocol::ReportSink {
 public:
  Sink(hid::Connection& connection, const ReportTrace& trace, std::vector<protocol::Report>& batch)
      : FConnection(connection), FTrace(trace), FBatch(batch) {
    FBatch.clear();
  }
  void send(const protocol::Report& report) override { FBatch.push_back(report); }
  // Writes what has been gathered; true when all of it was written.
  bool flush() {
    static_assert(sizeof(protocol::Report) == protocol::kReportLength);
    // The reports of one operation make one whole picture: marked after them, where all went (in
    // the same write where the connection can).
    bool marked = false;
    const std::size_t written =
        FBatch.empty() ? 0
                       : FConnection.writePicture(FBatch.front().data(), protocol::kReportLength,
                                                  FBatch.size(), marked);
    if (FTrace)
      for (std::size_t i = 0; i < FBatch.size() && i <= written; ++i)
        FTrace(true, FBatch[i].data(), FBatch[i].size(), i < written);
    const bool all = FBatch.empty() || (written == FBatch.size() && marked);
    FBatch.clear();
    return all;
  }

 private:
  hid::Connection& FConnection;
  const ReportTrace& FTrace;
  std::vector<protocol::Report>& FBatch;
};

PanelSession::PanelSession(std::shared_ptr<hid::Backend> backend, Options options)
    : FBackend(std::move(backend)),
      FOptions(std::move(options)),
      FBackendWatches(FBackend->watchesChanges()),
      FTracker(FOptions.releaseGap) {
  FListener = FBackend->addChangeListener([this] {
    FChanged = true;
    wake();
  });
}

PanelSession::~PanelSession() {
  close();
  FBackend->removeChangeListener(FListener);
}

void PanelSession::wake() {
  { std::lock_guard lock(FWakeMutex); }
  FWake.notify_all();
}

bool PanelSession::open(std::string& error, ProblemKind* kind) {
  {
    std::lock_guard lock(FMutex);
    if (FOpened || FClosed) {
      error = "the session has been opened already";
      if (kind) *kind = ProblemKind::Other;
      return false;
    }
    FOpened = true;
  }
  FChanged = false;
  lookForPanel();
  if (FOptions.ownThread)
    FThread = std::thread([this] { run(); });
  else
    deliverNotes();
  std::lock_guard lock(FMutex);
  error = FConnection ? std::string() : FProblem;
  if (kind) *kind = FConnection ? ProblemKind::None : FProblemKind;
  return FConnection != nullptr;
}

void PanelSession::close(Ending ending) {
  {
    std::lock_guard lock(FMutex);
    if (FClosed) return;
    FClosed = true;
  }
  FClosing = true;
  wake();
  FEventCame.notify_all();
  if (FThread.joinable()) FThread.join();
  {
    std::lock_guard lock(FMutex);
    if (FConnection) {
      Sink sink(*FConnection, FOptions.trace, FBatch);
      if (ending == Ending::BlankAndDark)
        protocol::runSequence(protocol::kEndSequence, FExpander, &FShown, sink, &FAddresses);
      sink.flush();
      deviceNoteLocked(hid::DeviceEventKind::Released);
      noteLocked(SessionNotice::Kind::LetGo, FInfo, {});
      FConnection.reset();
      FAttached = false;
      held::giveBack(*FBackend, FInfo.path);
    }
    FProblem = "the session is closed";
    FProblemKind = ProblemKind::Other;
  }
  // The session's thread has ended: the last notices are told here.
  deliverNotes();
  FEventCame.notify_all();
}

bool PanelSession::attached() const {
  return FAttached;
}

std::optional<hid::InterfaceInfo> PanelSession::panel() const {
  std::lock_guard lock(FMutex);
  if (!FConnection) return std::nullopt;
  return FInfo;
}

std::string PanelSession::problem() const {
  std::lock_guard lock(FMutex);
  return FConnection ? std::string() : FProblem;
}

ProblemKind PanelSession::problemKind() const {
  std::lock_guard lock(FMutex);
  return FConnection ? ProblemKind::None : FProblemKind;
}

unsigned PanelSession::leds() const {
  std::lock_guard lock(FMutex);
  return FLeds;
}

bool PanelSession::rotate180() const {
  std::lock_guard lock(FMutex);
  return FRotated;
}

bool PanelSession::displayOn() const {
  std::lock_guard lock(FMutex);
  return FDisplayOn;
}

void PanelSession::setDisplayOn(bool on) {
  std::lock_guard lock(FMutex);
  if (on == FDisplayOn) return;
  FDisplayOn = on;
  if (FConnection && !FClosed)
    sendLocked([&](Sink& sink) {
      protocol::runSequence(on ? protocol::kDisplayOnSequence : protocol::kDisplayOffSequence,
                            FExpander, &FShown, sink, &FAddresses);
    });
}

protocol::PageFrame PanelSession::picture() const {
  std::lock_guard lock(FMutex);
  return FRotated ? protocol::rotated180(FShown) : FShown;
}

void PanelSession::show(const protocol::PageFrame& frame) {
  std::lock_guard lock(FMutex);
  // Upright, the program's frame is what the glass shows: nothing is copied but the shadow.
  if (FRotated)
    showOnGlassLocked(protocol::rotated180(frame));
  else
    showOnGlassLocked(frame);
}

void PanelSession::showOnGlassLocked(const protocol::PageFrame& glass) {
  if (FConnection && !FClosed)
    sendLocked(
        [&](Sink& sink) { protocol::planChanges(glass, FShown, FExpander, FAddresses, sink); });
  FShown = glass;
}

void PanelSession::setLeds(unsigned leds) {
  std::lock_guard lock(FMutex);
  FLeds = leds & 0x1F;
  showLedsLocked();
}

void PanelSession::setKeptLeds(unsigned mask, unsigned leds) {
  std::lock_guard lock(FMutex);
  FKeptMask = mask & 0x1F;
  FKeptLeds = leds & FKeptMask;
  showLedsLocked();
}

void PanelSession::showLedsLocked() {
  if (FConnection && !FClosed)
    sendLocked([&](Sink& sink) {
      protocol::setExpander(withLeds(FExpander, shownLedsLocked()), FExpander, sink);
    });
}

void PanelSession::setRotate180(bool on) {
  std::lock_guard lock(FMutex);
  if (on == FRotated) return;
  FRotated = on;
  // Turned by 180 degrees either way, the glass's picture is the other one's.
  showOnGlassLocked(protocol::rotated180(FShown));
}

std::optional<RemoteEvent> PanelSession::nextEvent(std::optional<Clock::duration> timeout,
                                                   bool* interrupted) {
  if (interrupted) *interrupted = false;
  // A look without waiting, with nothing there: no lock (LCDd's module looks at every get_key).
  if (timeout && *timeout <= Clock::duration::zero() && !FEventsWaiting && !FInterrupted)
    return std::nullopt;
  std::unique_lock lock(FMutex);
  const auto ready = [&] { return !FEvents.empty() || FClosing || FInterrupted; };
  if (!timeout)
    FEventCame.wait(lock, ready);
  else if (*timeout > Clock::duration::zero())  // a look without waiting costs no system call
    FEventCame.wait_for(lock, *timeout, ready);
  if (FEvents.empty()) {
    if (FInterrupted.exchange(false) && interrupted) *interrupted = true;
    return std::nullopt;
  }
  const RemoteEvent event = FEvents.front();
  FEvents.pop_front();
  FEventsWaiting = !FEvents.empty();
  return event;
}

void PanelSession::interruptWait() {
  {
    std::lock_guard lock(FMutex);
    FInterrupted = true;
  }
  FEventCame.notify_all();
}

void PanelSession::sendLocked(const std::function<void(Sink&)>& reports, bool attaching) {
  Sink sink(*FConnection, FOptions.trace, FBatch);
  reports(sink);
  if (sink.flush()) return;
  deviceNoteLocked(hid::DeviceEventKind::WriteFailed);
  // A panel that took its attach sequence and failed later has most likely gone: it is looked
  // for at once. One that fails right at the attach is given time before it is tried again.
  dropLocked(SessionNotice::Reason::WriteFailed, !attaching);
}

void PanelSession::attachLocked(const hid::InterfaceInfo& info,
                                std::unique_ptr<hid::Connection> connection) {
  FConnection = std::move(connection);
  FAttached = true;
  FInfo = info;
  held::take(*FBackend, info.path);
  FProblem.clear();
  FProblemKind = ProblemKind::None;
  FLastOpenError.clear();
  FToldMissing = false;
  if (!FOptions.choice.path.empty()) FFollowLocation = info.location;
  deviceNoteLocked(hid::DeviceEventKind::CheckedOut);
  FScreenShown = false;
  // The screen first, so that a shared panel knows it before the program's first picture.
  if (FScreen && !FConnection->setScreen(*FScreen)) {
    deviceNoteLocked(hid::DeviceEventKind::WriteFailed);
    dropLocked(SessionNotice::Reason::ScreenRefused, false);
    return;
  }
  restoreLocked();
  if (FConnection) noteLocked(SessionNotice::Kind::Attached, FInfo, {});
}

void PanelSession::restoreLocked() {
  // The panel is taken as in its power-up state; it is given the session's LEDs and picture.
  FExpander = withLeds(protocol::kExpanderAtCreation, shownLedsLocked());
  FAddresses = {};
  const protocol::PanelKind* kind = protocol::panelKind(FInfo.productId);
  sendLocked(
      [&](Sink& sink) {
        if (kind) protocol::runSequence(kind->attach, FExpander, &FShown, sink, &FAddresses);
        protocol::runSequence(protocol::kRestoreSequence, FExpander, &FShown, sink, &FAddresses);
        if (!FDisplayOn)
          protocol::runSequence(protocol::kDisplayOffSequence, FExpander, &FShown, sink,
                                &FAddresses);
      },
      true);
}

void PanelSession::setScreen(const hid::ScreenSettings& settings) {
  std::lock_guard lock(FMutex);
  if (FScreen == settings) return;
  FScreen = settings;
  if (FConnection && !FClosed && !FConnection->setScreen(settings)) {
    deviceNoteLocked(hid::DeviceEventKind::WriteFailed);
    dropLocked(SessionNotice::Reason::WriteFailed, true);
  }
}

hid::ScreenSettings PanelSession::screen() const {
  std::lock_guard lock(FMutex);
  return FScreen.value_or(hid::ScreenSettings{});
}

bool PanelSession::requestShow() {
  std::lock_guard lock(FMutex);
  if (!FConnection || FClosed) return false;
  if (FConnection->requestShow()) return true;
  deviceNoteLocked(hid::DeviceEventKind::WriteFailed);
  dropLocked(SessionNotice::Reason::WriteFailed, true);
  return false;
}

void PanelSession::setScreenEvents(bool on) {
  std::lock_guard lock(FMutex);
  const bool starting = on && !FScreenEvents;
  FScreenEvents = on;
  // A program that asks once the panel has told it is shown learns so at once.
  if (starting && FScreenShown) screenShownLocked(true, Clock::now());
}

void PanelSession::dropLocked(SessionNotice::Reason reason, bool lookAtOnce) {
  if (!FConnection) return;
  const std::string why = lossText(reason);
  if (SessionNotice::wentAway(reason)) deviceNoteLocked(hid::DeviceEventKind::Unplugged);
  deviceNoteLocked(hid::DeviceEventKind::Released);
  FConnection.reset();
  FAttached = false;
  held::giveBack(*FBackend, FInfo.path);
  FProblem = FOptions.choice.describe() + " was lost (" + why + ")";
  FProblemKind = ProblemKind::Other;
  noteLocked(SessionNotice::Kind::Lost, FInfo, why, reason);
  // A key held when the panel goes is let go at once; a screen shown there is no longer.
  pushEventsLocked(FTracker.releaseAll(), Clock::now());
  FKeyHeld = false;
  if (FScreenShown) screenShownLocked(false, Clock::now());
  if (lookAtOnce) {
    // It may be back already under a new path: look at once.
    FChanged = true;
  } else {
    // It failed where it is: not looked at again at once, unless the backend tells of a change.
    FLookAt = Clock::now() + FOptions.retryAfterFailure;
    FChanged = true;
  }
}

void PanelSession::lookForPanel() {
  FLookedAt = Clock::now();
  std::vector<hid::InterfaceInfo> candidates;
  {
    std::lock_guard lock(FMutex);
    if (FConnection || FClosing) return;
  }
  PanelChoice choice = FOptions.choice;
  {
    std::lock_guard lock(FMutex);
    if (!FFollowLocation.empty()) choice.path = FFollowLocation;
  }
  Refusals refusals;
  for (const hid::InterfaceInfo& info : FBackend->enumerate()) {
    const PanelChoice::Match match = choice.match(*FBackend, info);
    if (match == PanelChoice::Match::No) continue;
    const bool heldHere = held::byThisProgram(*FBackend, info.path);
    std::string error = heldHere ? std::string(kHeldByThisProgram) : FBackend->accessProblem(info);
    // This program's own hold is Busy by what it is; a backend's reason by its words.
    const auto kindOf = [heldHere](const std::string& why) {
      return heldHere ? ProblemKind::Busy : kindOfUseProblem(why);
    };
    // One that may be the panel but cannot be read is told with why, not taken for no panel.
    if (match == PanelChoice::Match::Unreadable) {
      if (!error.empty()) refusals.add(info.path, error, kindOf(error));
      continue;
    }
    std::unique_ptr<hid::Connection> connection;
    if (error.empty()) connection = FBackend->open(info, error);
    if (!connection) {
      if (error.empty()) error = "it could not be opened";
      refusals.add(info.path, error, kindOf(error));
      continue;
    }
    std::lock_guard lock(FMutex);
    if (FClosing) return;
    attachLocked(info, std::move(connection));
    if (FConnection) return;
    // Taken but failed at once: that is what is told.
    refusals = {};
    refusals.add(info.path, FProblem, ProblemKind::Other);
  }
  std::lock_guard lock(FMutex);
  if (FConnection) return;
  if (refusals.empty()) {
    FProblem = choice.path.empty() && choice.serial.empty()
                   ? std::string("no panel found")
                   : "no panel found (" + choice.describe() + ")";
    FProblemKind = ProblemKind::NotFound;
    if (!FToldMissing) noteLocked(SessionNotice::Kind::Missing, {}, {});
    FToldMissing = true;
  } else {
    const std::string why = refusals.text();
    FProblem = choice.describe() + " cannot be used: " + why;
    FProblemKind = refusals.kind();
    if (why != FLastOpenError) noteLocked(SessionNotice::Kind::CannotOpen, {}, why);
    FLastOpenError = why;
  }
}

void PanelSession::checkPresence(const std::shared_ptr<hid::Connection>& connection) {
  std::string path;
  {
    std::lock_guard lock(FMutex);
    if (FConnection != connection) return;
    path = FInfo.path;
  }
  const std::vector<hid::InterfaceInfo> present = FBackend->enumerate();
  const bool listed =
      std::any_of(present.begin(), present.end(),
                  [&](const hid::InterfaceInfo& info) { return info.path == path; });
  if (listed) return;
  std::lock_guard lock(FMutex);
  if (FConnection == connection) dropLocked(SessionNotice::Reason::Unplugged, true);
}

bool PanelSession::takeInput(const std::shared_ptr<hid::Connection>& connection, int length,
                             const std::uint8_t* report) {
  // Nothing came, no key held (nothing to expire), no change told and no screen shown or hidden:
  // nothing to do, and neither a clock read nor the lock (LCDd's module looks on every flush).
  std::vector<bool> shownChanges;
  if (length == 0 && !FKeyHeld && !FChanged && !connection->broken()) {
    shownChanges = connection->takeShownChanges();
    if (shownChanges.empty()) return false;
  }
  const Clock::time_point now = Clock::now();
  bool changed = false;
  std::optional<protocol::Rc5Code> code;
  {
    std::lock_guard lock(FMutex);
    if (FConnection != connection) return false;  // dropped or closed meanwhile
    if (length > 0) {
      if (FOptions.trace) FOptions.trace(false, report, static_cast<std::size_t>(length), true);
      code = protocol::decodeRc5Report(report[0], report + 1, static_cast<std::size_t>(length - 1));
      if (code) pushEventsLocked(FTracker.received(*code, now), now);
    }
    pushEventsLocked(FTracker.expire(now), now);
    FKeyHeld = FTracker.releaseDeadline().has_value();
    for (const bool shown : shownChanges) screenShownLocked(shown, now);
    for (const bool shown : connection->takeShownChanges()) screenShownLocked(shown, now);
    if (length < 0 || connection->broken()) {
      deviceNoteLocked(hid::DeviceEventKind::ReadFailed);
      dropLocked(SessionNotice::Reason::Unreadable, true);
      return false;
    }
    changed = FChanged.exchange(false);
  }
  // Passed on once its keys wait in the session, and outside its lock: the host may hand it to a
  // program that takes its time.
  if (length > 0 && FOptions.inputReports)
    FOptions.inputReports(report, static_cast<std::size_t>(length), code);
  if (changed) checkPresence(connection);
  return length > 0;
}

bool PanelSession::lookDue(Clock::time_point now, Clock::time_point lookAt) const {
  if (FChanged && now >= lookAt) return true;
  return !FBackendWatches && now >= std::max(lookAt, FLookedAt + FOptions.lookAgain);
}

void PanelSession::run() {
  std::array<std::uint8_t, 64> report{};
  while (!FClosing) {
    deliverNotes();
    std::shared_ptr<hid::Connection> connection;
    std::optional<Clock::time_point> releaseAt;
    Clock::time_point lookAt;
    {
      std::lock_guard lock(FMutex);
      connection = FConnection;
      releaseAt = FTracker.releaseDeadline();
      lookAt = FLookAt;
    }
    if (!connection) {
      // Idle until the backend tells of a change (after a failure not before FLookAt), or, on a
      // backend that tells nothing, until it is time to look again.
      std::unique_lock lock(FWakeMutex);
      const bool watches = FBackendWatches;
      while (!lookDue(Clock::now(), lookAt)) {
        if (FClosing) return;
        if (FChanged)
          FWake.wait_until(lock, lookAt);
        else if (!watches)
          FWake.wait_until(lock, std::max(lookAt, FLookedAt + FOptions.lookAgain));
        else
          FWake.wait(lock);
      }
      if (FClosing) return;
      FChanged = false;
      lock.unlock();
      lookForPanel();
      continue;
    }
    Clock::duration wait = kReadSlice;
    if (releaseAt) wait = std::clamp<Clock::duration>(*releaseAt - Clock::now(), {}, kReadSlice);
    const int length = connection->read(
        report.data(), report.size(),
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    takeInput(connection, length, report.data());
  }
}

void PanelSession::poll() {
  if (FOptions.ownThread) return;
  // No panel, no change told, nothing to tell, and a backend that tells of changes: nothing to
  // do, and nothing touched but these flags (LCDd's module looks several times a frame).
  if (!FAttached && !FChanged && !FNotesWaiting && FBackendWatches) return;
  std::shared_ptr<hid::Connection> connection;
  Clock::time_point lookAt;
  {
    std::lock_guard lock(FMutex);
    if (!FOpened || FClosed) return;
    connection = FConnection;
    lookAt = FLookAt;
  }
  if (connection) {
    // What has come, without waiting; a bounded number, so that a flood cannot hold the host.
    // Where the connection knows that nothing waits, no read at all: an idle look makes no
    // system call.
    std::array<std::uint8_t, 64> report{};
    for (int taken = 0; taken < kMostReportsPerPoll; ++taken) {
      const int length =
          connection->inputMayWait() ? connection->read(report.data(), report.size(), 0) : 0;
      if (!takeInput(connection, length, report.data())) break;
    }
  } else if (lookDue(Clock::now(), lookAt)) {
    FChanged = false;
    lookForPanel();
  }
  deliverNotes();
}

void PanelSession::pushEventsLocked(const protocol::PressEvents& events, Clock::time_point at) {
  for (const protocol::PressEvent& event : events) pushLocked({event.kind, event.code, at});
}

void PanelSession::screenShownLocked(bool shown, Clock::time_point at) {
  FScreenShown = shown;
  if (!FScreenEvents) return;
  pushLocked({protocol::PressKind::Press, protocol::Rc5Code{}, at,
              shown ? RemoteEvent::Screen::Shown : RemoteEvent::Screen::Hidden});
}

void PanelSession::pushLocked(const RemoteEvent& event) {
  if (FEvents.size() >= FOptions.maxUnreadEvents) FEvents.pop_front();
  FEvents.push_back(event);
  FEventsWaiting = true;
  FEventCame.notify_all();
}

void PanelSession::noteLocked(SessionNotice::Kind kind, const hid::InterfaceInfo& info,
                              std::string detail, SessionNotice::Reason reason) {
  FNotes.push_back({kind, info, std::move(detail), reason});
  FNotesWaiting = true;
}

void PanelSession::deviceNoteLocked(hid::DeviceEventKind kind, std::string detail) {
  FDeviceNotes.push_back({kind, FInfo, std::move(detail)});
  FNotesWaiting = true;
}

void PanelSession::deliverNotes() {
  // Cleared before the notes are taken: one that comes in between is taken now or next time.
  if (!FNotesWaiting.exchange(false)) return;
  std::vector<SessionNotice> notes;
  std::vector<DeviceNote> deviceNotes;
  {
    std::lock_guard lock(FMutex);
    notes.swap(FNotes);
    deviceNotes.swap(FDeviceNotes);
  }
  for (const DeviceNote& note : deviceNotes)
    hid::raiseDeviceEvent({note.kind, note.info, note.detail});
  if (FOptions.notices)
    for (const SessionNotice& note : notes) FOptions.notices(note);
}

}  // namespace core
