/*
 * Shares one panel among many programs. The session's notices make noticed() offer or withdraw a
 * socket panel server, whose handlers turn the programs' frames into screen state and schedule
 * changes. applyLocked() turns those changes into log lines, visibility notices and a dirty flag,
 * and the writer thread then sends the shown screen's picture to the panel. Input takes the
 * opposite path: reports are queued for the shown program and sent by the sender thread, while the
 * keys thread gives remote events to the schedule or the keys handler. Screens, schedule and
 * outbox share FMutex; the server pointer and the offering have locks of their own.
 */
#include "service/ScreenService.h"

#include "server/SharedPanel.h"
#include "socket/SocketDirectory.h"

#include <fstream>
#include <utility>

namespace service {

namespace {

namespace sp = hid::socketpanel;

std::string describe(const hid::InterfaceInfo& info) {
  return info.path.empty() ? std::string("the panel") : "the panel " + info.path;
}

// The process's name as the kernel keeps it (its comm); "pid N" where it cannot be read.
std::string processName(pid_t pid) {
  // getline() drops the newline that ends comm. A process that has already gone has no such file,
  // so the stream fails and the pid stands in.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return "pid " + std::to_string(pid);
}

}  // namespace

// FOptions is declared before FSchedule and so is filled first; FSchedule has to read from it, as
// the parameter has been moved from by then.
ScreenService::ScreenService(std::shared_ptr<hid::Backend> panels, Options options)
    : FPanels(std::move(panels)), FOptions(std::move(options)), FSchedule(FOptions.schedule) {
  // Overrides the caller's limit, so the number offer() logs is the one the server is given.
  FOptions.sharing.maxPrograms = kMaxScreens;
}

ScreenService::~ScreenService() {
  stop();
}

// The directory is checked before anything is made, so a false return leaves no session and no
// thread behind. The writer and the sender run before the session is opened, ready for programs
// that come as soon as a notice offers the panel.
bool ScreenService::start(std::string& error) {
  const std::string problem = sp::servedDirectoryProblem(FOptions.directory);
  if (!problem.empty()) {
    error = "the panel cannot be shared: " + problem;
    return false;
  }
  core::PanelSession::Options session;
  session.choice = FOptions.choice;
  // Every report written is counted: the log tells how many a switch took.
  session.trace = [this](bool output, const std::uint8_t* report, std::size_t length,
                         bool written) {
    // Input reports and failed writes are left out. The counter is atomic because write() reads it
    // on another thread.
    if (output && written) ++FReportsWritten;
    if (FOptions.trace) FOptions.trace(output, report, length, written);
  };
  session.notices = [this](const core::SessionNotice& notice) { noticed(notice); };
  session.inputReports = [this](const std::uint8_t* report, std::size_t length,
                                const std::optional<protocol::Rc5Code>& code) {
    inputReport(report, length, code);
  };
  // The session must exist before the threads start: write() and passKeys() use FSession without
  // testing it.
  FSession = std::make_unique<core::PanelSession>(FPanels, std::move(session));
  FWriter = std::thread([this] { write(); });
  FSender = std::thread([this] { send(); });
  std::string missing;
  // A panel that is not there does not fail the start; the offer is made by noticed() when one is
  // attached.
  if (!FSession->open(missing)) log("no panel yet (" + missing + "); waiting for one");
  FKeys = std::thread([this] { passKeys(); });
  return true;
}

// The order matters. FStopped bars new offers, withdraw() ends the programs, and the writer is
// joined before the session closes, so that no picture can follow the end sequence. The keys
// thread can be joined only after the close, which is what ends its loop.
void ScreenService::stop() {
  {
    // Held in a block of its own, because withdraw() locks the same mutex again and would wait for
    // itself.
    std::lock_guard lock(FOfferMutex);
    if (FStopped || !FSession) return;
    FStopped = true;
  }
  withdraw();  // every program goes
  {
    // Set under the mutex, so a thread that has just tested the flag is already waiting when the
    // notice comes and cannot miss it.
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWriterWake.notify_all();
  FSenderWake.notify_all();
  if (FWriter.joinable()) FWriter.join();
  if (FSender.joinable()) FSender.join();
  FSession->close();  // the end sequence: blank and dark; nextEvent() now returns nothing
  if (FKeys.joinable()) FKeys.join();
}

void ScreenService::noticed(const core::SessionNotice& notice) {
  using Kind = core::SessionNotice::Kind;
  switch (notice.kind) {
    case Kind::Attached:
      log(describe(notice.info) + " attached");
      offer(notice.info);
      break;
    case Kind::Lost:
      log(describe(notice.info) + " was lost (" + notice.detail + "); waiting for it to come back");
      withdraw();
      break;
    case Kind::CannotOpen:
      log("a panel cannot be used: " + notice.detail);
      break;
    case Kind::Missing:
    case Kind::LetGo:
      break;
  }
}

// Publishes the server in FServer only after it has started, so socketPath() and send() never meet
// one that failed. Nothing happens once stop() has begun, or while a server is already offered.
void ScreenService::offer(const hid::InterfaceInfo& panel) {
  std::lock_guard offering(FOfferMutex);
  if (FStopped) return;
  {
    std::lock_guard lock(FServerMutex);
    if (FServer) return;
  }
  sp::SocketPanelServer::Handlers handlers;
  handlers.programCame = [this](const sp::SocketPanelServer::Program& program) {
    return programCame(program);
  };
  handlers.programFrame = [this](ProgramId id, const sp::Frame& frame) { programFrame(id, frame); };
  handlers.programWent = [this](ProgramId id, const std::string& why) { programWent(id, why); };
  handlers.notice = [this](const std::string& what) { log(what); };
  // screens() copies the list under FMutex, so the conversion here runs without the lock.
  handlers.listing = [this] {
    std::vector<sp::ListedScreen> listed;
    for (const ScreenInfo& screen : screens())
      listed.push_back({static_cast<std::uint32_t>(screen.owner.pid),
                        static_cast<std::uint32_t>(screen.owner.uid), screen.priority, screen.shown,
                        screen.owner.program, screen.name});
    return listed;
  };
  handlers.keptLeds = [this] { return FKeptLeds.load(); };
  // The socket panel has the panel's IDs, so that its programs run the panel kind's sequences.
  auto server = std::make_shared<sp::SocketPanelServer>(panel.vendorId, panel.productId, 8,
                                                        std::move(handlers), FOptions.sharing);
  std::string error;
  if (!server->start(error, FOptions.directory)) {
    // FServer stays empty, so the next attach notice tries again.
    log(error);
    return;
  }
  log("offered to group " + FOptions.groupName + " at " + server->socketPath() + ", up to " +
      std::to_string(kMaxScreens) + " screens");
  std::lock_guard lock(FServerMutex);
  FServer = std::move(server);
}

// Empties FServer before stopping the server, so other threads find none from then on. The caller
// must not hold FMutex: programWent() takes it on this same thread.
void ScreenService::withdraw() {
  std::lock_guard offering(FOfferMutex);
  std::shared_ptr<sp::SocketPanelServer> server;
  {
    std::lock_guard lock(FServerMutex);
    server = std::move(FServer);
  }
  if (!server) return;
  // Cuts every program off (programWent() for each, on this thread) and removes the socket.
  server->stop();
  log("withdrawn");
}

bool ScreenService::programCame(const sp::SocketPanelServer::Program& program) {
  ScreenOwner owner;
  owner.pid = program.peer.pid;
  owner.uid = program.peer.uid;
  // Both lookups come before FMutex is taken, so they hold up no other thread.
  owner.user = sp::userName(program.peer.uid);
  owner.program = processName(program.peer.pid);
  std::lock_guard lock(FMutex);
  // Built here because the next statement moves owner into the screen.
  const std::string holder =
      "pid " + std::to_string(owner.pid) + " (user " + owner.user + ", " + owner.program + ")";
  FScreens[program.id] = std::make_unique<Screen>(std::move(owner));
  // It has drawn nothing yet: the server tells it it is not shown, right after its welcome.
  log(holder + " holds screen " + std::to_string(program.id) +
      " (info); it waits for its first picture");
  return false;
}

// May be called after every report or frame mark: it returns at once while there is no whole
// picture, or when the screen is already in the schedule.
void ScreenService::joinLocked(ProgramId id, const Screen& screen, Clock::time_point at) {
  if (screen.pictureCount() == 0 || FSchedule.contains(id)) return;
  log("screen " + describeLocked(id) + " has its first picture");
  const sp::ScreenRequest& request = screen.request();
  // An alert's time counts from here, when it can first be shown.
  ScreenSchedule::Changes changes =
      FSchedule.set(id, request.priority, std::chrono::milliseconds(request.durationMs), at);
  // erase() returns how many it removed, so this tests for an early ShowNow and uses it up in one
  // go. The changes of both calls are applied together, so the programs are told only where the
  // schedule ended up.
  if (FAskedEarly.erase(id)) {
    const ScreenSchedule::Changes asked = FSchedule.showNow(id, at);
    changes.insert(changes.end(), asked.begin(), asked.end());
  }
  applyLocked(changes);
}

void ScreenService::programFrame(ProgramId id, const sp::Frame& frame) {
  const Clock::time_point at = now();
  std::lock_guard lock(FMutex);
  const auto found = FScreens.find(id);
  if (found == FScreens.end()) return;
  Screen& screen = *found->second;
  // Taken before the frame is handled. If the frame makes this screen the shown one, applyLocked()
  // sets FDirty itself.
  const bool shown = FSchedule.shown() == id;
  switch (frame.kind) {
    case sp::FrameKind::Report: {
      // Must be read before takeReport(): the test below asks whether this very report began a
      // pause the writer does not know of yet.
      const bool waiting = screen.settleDeadline().has_value();
      screen.takeReport(frame.payload, at);
      // A report after a pause may have made the first picture whole.
      joinLocked(id, screen, at);
      // The writer waits for the pause of a picture it already waits for; it settles the shown
      // screen and those still without a picture.
      if ((shown || !FSchedule.contains(id)) && !waiting && !screen.marksFrames()) {
        FDirty = true;
        FWriterWake.notify_one();
      }
      break;
    }
    case sp::FrameKind::FrameEnd:
      screen.takeFrameEnd();
      // A picture finished on a scheduled screen that is not shown wakes nobody; the writer
      // fetches the latest one when that screen's turn comes.
      if (shown) {
        FDirty = true;
        FWriterWake.notify_one();
      }
      joinLocked(id, screen, at);
      break;
    case sp::FrameKind::Screen:
      // A frame that does not decode changes nothing, and the screen keeps the request it had.
      if (const std::optional<sp::ScreenRequest> request = sp::decodeScreen(frame)) {
        screen.setRequest(*request);
        log("screen " + describeLocked(id) + " asks to be " +
            sp::screenPriorityName(request->priority) +
            (request->priority != sp::ScreenPriority::Alert ? std::string()
             : request->durationMs == 0                     ? std::string(" for the default time")
                                        : " for " + std::to_string(request->durationMs) + " ms"));
        // Kept on the screen until its first picture.
        if (FSchedule.contains(id))
          applyLocked(FSchedule.set(id, request->priority,
                                    std::chrono::milliseconds(request->durationMs), at));
      }
      break;
    case sp::FrameKind::ShowNow:
      // Before the first picture the wish is kept in FAskedEarly. It is a set, so asking several
      // times counts once.
      if (FSchedule.contains(id))
        applyLocked(FSchedule.showNow(id, at));
      else
        FAskedEarly.insert(id);
      break;
    default:
      break;  // the server passes no other
  }
}

void ScreenService::programWent(ProgramId id, const std::string& why) {
  std::lock_guard lock(FMutex);
  // Tested with count(), since FScreens[id] would insert an empty pointer for an unknown id and
  // the log line would then follow it.
  if (!FScreens.count(id)) return;
  log("pid " + std::to_string(FScreens[id]->owner().pid) + " let go of screen " +
      describeLocked(id) + (why.empty() ? std::string() : ": cut off: " + why));
  FScreens.erase(id);
  // The panel as the service leaves it: blank and dark, until a code lights LED 4.
  if (FScreens.empty()) FIdleLeds = 0;
  // All traces of the program go before FSchedule.remove(), because applyLocked() then tells the
  // next screen's program and must queue nothing for the one that went.
  if (FVisible == id) FVisible.reset();
  // FWaiting counts the entries of FOutbox, so the two are cleared together.
  std::erase_if(FOutbox, [id](const Outgoing& out) { return out.id == id; });
  FWaiting.erase(id);
  FAskedEarly.erase(id);
  applyLocked(FSchedule.remove(id, now()));
}

void ScreenService::applyLocked(const ScreenSchedule::Changes& changes) {
  // The schedule's next deadline may have moved (a screen came to take turns with): the writer
  // looks again.
  FWriterWake.notify_one();
  if (changes.empty()) return;
  // Each change is logged, but only the final state is announced. If screen 3 was visible and the
  // changes are 5 and then 7, the log names both, 3 is told it is hidden, 7 that it is shown, and
  // 5 hears nothing.
  for (const ScreenSchedule::Change& change : changes)
    log(change.shown ? "showing screen " + describeLocked(*change.shown) + ": " +
                           ScreenSchedule::describe(change.reason)
                     : std::string("no screen left: the panel is blank and dark"));
  const std::optional<ProgramId> shown = FSchedule.shown();
  if (shown != FVisible) {
    if (FVisible && FScreens.count(*FVisible)) sendLocked(*FVisible, sp::encodeVisibility(false));
    if (shown) sendLocked(*shown, sp::encodeVisibility(true));
    FVisible = shown;
  }
  FSwitched = true;
  FDirty = true;  // the writer, woken above, sees it once the lock is let go
}

std::string ScreenService::describeLocked(ProgramId id) const {
  const auto found = FScreens.find(id);
  if (found == FScreens.end()) return std::to_string(id);
  const Screen& screen = *found->second;
  return std::to_string(id) + " \"" + screen.name() + "\" (pid " +
         std::to_string(screen.owner().pid) + ", user " + screen.owner().user + ")";
}

// Only queues; send() does the writing without the lock. With 256 frames waiting, one more drops
// this program's oldest and the count stays at 256, while other programs' frames keep their
// places.
void ScreenService::sendLocked(ProgramId id, std::vector<std::uint8_t> frame) {
  std::size_t& waiting = FWaiting[id];
  if (waiting >= kMaxWaitingFrames) {
    // A program that far behind does not read: its oldest frames go.
    const auto oldest = std::find_if(FOutbox.begin(), FOutbox.end(),
                                     [id](const Outgoing& out) { return out.id == id; });
    if (oldest != FOutbox.end()) {
      FOutbox.erase(oldest);
      --waiting;
    }
  }
  FOutbox.push_back({id, std::move(frame)});
  ++waiting;
  FSenderWake.notify_one();
}

void ScreenService::inputReport(const std::uint8_t* report, std::size_t length,
                                const std::optional<protocol::Rc5Code>& code) {
  // A report that holds no code skips the routing and the receiver test below, and goes to
  // whichever program is shown.
  if (code) {
    const remote::Route route =
        remote::routeOf(FOptions.routes, remote::rc5Scancode(code->address, code->command));
    if (route != remote::Route::Both && route != remote::Route::Holder) return;
  }
  const std::vector<std::uint8_t> frame = sp::encodeFrame(sp::FrameKind::Report, report, length);
  if (frame.empty()) return;
  std::lock_guard lock(FMutex);
  const std::optional<ProgramId> shown = FSchedule.shown();
  if (!shown) return;
  const auto found = FScreens.find(*shown);
  // As from a panel: a program that switched its receiver off gets no codes.
  if (found == FScreens.end() || (code && !found->second->receiverOn())) return;
  sendLocked(*shown, frame);
}

void ScreenService::passKeys() {
  // Ends when the closed session returns no event.
  while (const std::optional<core::RemoteEvent> event = FSession->nextEvent(std::nullopt)) {
    const remote::Route route = remote::routeOf(
        FOptions.routes, remote::rc5Scancode(event->code.address, event->code.command));
    const bool press = event->kind == protocol::PressKind::Press;
    if (route == remote::Route::NextScreen || route == remote::Route::PreviousScreen) {
      // Holds and releases of the screen keys are swallowed, so a key held down steps once and the
      // keys handler sees none of it.
      if (!press) continue;
      std::lock_guard lock(FMutex);
      applyLocked(route == remote::Route::NextScreen ? FSchedule.next(now())
                                                     : FSchedule.previous(now()));
      continue;
    }
    if (const std::optional<unsigned> leds = core::toggleLedsFor(*event)) {
      // The toggle LED shows while no screen is shown; while one is, the LEDs are its program's.
      std::lock_guard lock(FMutex);
      if (!FSchedule.shown()) {
        FIdleLeds = *leds;
        FDirty = true;
        FWriterWake.notify_one();
      }
    }
    // A code for the holder alone has already gone to the program through inputReport(). The
    // handler is called with FMutex let go.
    if (route != remote::Route::Holder && FOptions.keys) FOptions.keys(*event);
  }
}

// Each round lets the schedule's time pass, settles the screens, finds the earliest deadline and
// then writes or sleeps. A step that may have changed the state starts a new round, so the thread
// sleeps only when there is nothing left to look at.
void ScreenService::write() {
  std::unique_lock lock(FMutex);
  for (;;) {
    if (FStopping) return;
    const Clock::time_point at = now();
    applyLocked(FSchedule.advance(at));
    Screen* shown = nullptr;
    if (const std::optional<ProgramId> id = FSchedule.shown()) {
      const auto found = FScreens.find(*id);
      if (found != FScreens.end()) shown = found->second.get();
    }
    if (shown && shown->settle(at)) FDirty = true;
    // The earliest of all deadlines counts: with a turn ending in 8 s and a pause ending in 1 s,
    // the wait is 1 s. With none, the thread sleeps until it is woken.
    std::optional<Clock::time_point> due = FSchedule.nextDeadline();
    if (shown)
      if (const std::optional<Clock::time_point> settle = shown->settleDeadline())
        due = due ? std::min(*due, *settle) : *settle;
    // The screens of programs that mark nothing, until their first picture.
    bool joined = false;
    // joinLocked() changes the schedule and the outbox but never FScreens, so the iteration stays
    // valid.
    for (const auto& [id, screen] : FScreens) {
      if (FSchedule.contains(id)) continue;
      screen->settle(at);
      if (screen->pictureCount() > 0) {
        joinLocked(id, *screen, at);
        joined = true;
      } else if (const std::optional<Clock::time_point> settle = screen->settleDeadline()) {
        due = due ? std::min(*due, *settle) : *settle;
      }
    }
    if (joined) continue;  // the schedule changed: look again
    if (FDirty) {
      // Cleared before the lock is let go, so whatever arrives during the write sets it again and
      // gets a round of its own.
      FDirty = false;
      // A copy, because the program may go while the lock is off, and its screen with it; shown
      // must not be used after the unlock.
      const Picture picture = shown ? shown->picture() : Picture{{}, FIdleLeds};
      const bool switched = std::exchange(FSwitched, false);
      // FWritten is empty before the first write and so differs from every picture: even a blank
      // one is sent then. A switch between equal pictures sends nothing and logs no count.
      if (picture != FWritten) {
        FWritten = picture;
        ++FPicturesWritten;
        // The writes, outside the lock: the programs' reports go on coming to their screens.
        lock.unlock();
        const std::uint64_t before = FReportsWritten;
        FSession->show(picture.glass);
        FSession->setLeds(picture.leds);
        if (switched)
          log("the switch took " + std::to_string(FReportsWritten - before) + " reports");
        lock.lock();
      }
      continue;  // what came meanwhile
    }
    // Deadlines are in the service's clock, which a test may drive, so the wait is given as a
    // length. One already past would give zero or less and is raised to 1 ms, which keeps the loop
    // from spinning.
    if (due)
      FWriterWake.wait_for(lock,
                           std::max(*due - at, Clock::duration(std::chrono::milliseconds(1))));
    else
      FWriterWake.wait(lock);
  }
}

void ScreenService::send() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FSenderWake.wait(lock, [this] { return FStopping || !FOutbox.empty(); });
    // Frames still queued at the stop are dropped.
    if (FStopping) return;
    Outgoing out = std::move(FOutbox.front());
    FOutbox.pop_front();
    if (auto waiting = FWaiting.find(out.id); waiting != FWaiting.end() && waiting->second > 0)
      --waiting->second;
    lock.unlock();
    // The copied pointer keeps the server alive if withdraw() empties FServer meanwhile. No lock
    // is held during sendTo(), since programWent() needs FMutex when a program is cut off.
    std::shared_ptr<sp::SocketPanelServer> server;
    {
      std::lock_guard serverLock(FServerMutex);
      server = FServer;
    }
    // A program whose socket is full does not read: it is cut off rather than waited for.
    if (server) server->sendTo(out.id, out.frame, 0);
    lock.lock();
  }
}

std::string ScreenService::socketPath() const {
  std::lock_guard lock(FServerMutex);
  return FServer ? FServer->socketPath() : std::string();
}

// Follows the map's order, that of the ids, which is the order of arrival as long as ids rise.
std::vector<ScreenService::ScreenInfo> ScreenService::screens() const {
  std::lock_guard lock(FMutex);
  std::vector<ScreenInfo> list;
  for (const auto& [id, screen] : FScreens)
    list.push_back({screen->owner(), screen->name(), screen->request().priority,
                    FSchedule.shown() == id, screen->pictureCount()});
  return list;
}

std::uint64_t ScreenService::picturesWritten() const {
  std::lock_guard lock(FMutex);
  return FPicturesWritten;
}

// The flag forces one more round. A picture equal to the last one is not sent again, so a poke
// alone writes nothing to the panel.
void ScreenService::poke() {
  std::lock_guard lock(FMutex);
  FDirty = true;
  FWriterWake.notify_one();
}

// Needs the session that start() makes. 0x1F keeps bits 0 to 4, LED 1 to LED 5: a mask of 0x28 is
// listed as 0x08, LED 4 alone.
void ScreenService::keepLeds(unsigned mask, unsigned leds) {
  FKeptLeds = mask & 0x1F;
  FSession->setKeptLeds(mask, leds);
}

// Often called with FMutex held, so a log handler that called screens() would wait for itself.
void ScreenService::log(const std::string& what) const {
  if (FOptions.log) FOptions.log(what);
}

}  // namespace service
