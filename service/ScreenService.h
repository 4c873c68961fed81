#pragma once

#include "core/PanelSession.h"
#include "input/RcKeymap.h"
#include "server/SocketPanelServer.h"
#include "service/Screen.h"
#include "service/ScreenSchedule.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace service {

// The panel service's work, without the input device: holds the panel (the USB panel, or a
// socket panel such as velquon-panel) through a panel core session, follows it across unplug and
// replug, and offers it as a shared socket panel to many programs at once, each with a screen of
// its own (Screen), of which one is shown (ScreenSchedule). A screen takes part in which is shown
// from its program's first whole picture; until then it is listed and its program told it is not
// shown, so that the panel never shows a screen blank before its program drew.
//
// One writer. The panel gets only the service's own reports: its session shows the shown screen's
// last whole picture and its LEDs, sending what differs from its shadow. It writes when the shown
// program has finished a picture (its frame mark, or a pause of its reports), and when another
// screen is shown; a write takes in every report that came meanwhile, so a program that draws
// faster than the panel is written sees pictures skipped, not the panel falling behind. What a
// program switches in its reports (receiver, LCD, modes) stays on its own screen. With no
// screen, the panel is blank and dark but for LED 4, which shows the toggle bit of the remote's
// codes.
//
// The socket panel lives as long as the panel: it is withdrawn when the panel goes (its programs
// see an unplug) and offered anew, under a new name, when the panel is back (they attach again
// and send everything).
//
// Keys. Every remote event (press, hold, release) goes to the keys handler (the input device) but
// for codes routed to the shown program alone or kept by the service (the next and previous screen
// keys, which step through the screens on a press). Every input report goes to the program whose
// screen is shown, while its own receiver is on, but for codes routed to the input device alone or
// kept by the service. Each report is decoded once, by the session, and routed once.
//
// Threads: the session's (reading, following the panel, the input reports), the socket panel
// server's (the programs' frames), the writer (the panel's pictures and the schedule's time), the
// keys (remote events to the keys handler) and the sender (frames to the programs, so that none
// is written to while a lock is held). Handlers are called on those threads; they must not call
// the service.
class ScreenService {
 public:
  using Clock = ScreenSchedule::Clock;
  using ProgramId = hid::socketpanel::SocketPanelServer::ProgramId;
  // At least this many screens at a time; a program beyond is refused with a reason.
  static constexpr std::size_t kMaxScreens = 32;
  // Frames waiting for each program at most (keys, notices); beyond, the oldest go.
  static constexpr std::size_t kMaxWaitingFrames = 256;

  struct Options {
    core::PanelChoice choice;
    std::string directory;  // where the panel is offered, fit by servedDirectoryProblem()
    // Who may use it (its maxPrograms is set to kMaxScreens), and the group named in the log.
    hid::socketpanel::SocketPanelServer::Sharing sharing;
    std::string groupName;
    remote::RouteMap routes;
    ScreenSchedule::Settings schedule;
    // A remote event for the input device.
    std::function<void(const core::RemoteEvent& event)> keys;
    // A sentence for the service's log: the panel attached or lost, a screen came, went or was
    // shown and why, a program was refused.
    std::function<void(const std::string& what)> log;
    core::PanelSession::ReportTrace trace;  // every report to and from the panel; may be empty
    // The clock of the schedule and of the pauses; the steady clock where empty. A test that
    // drives it calls poke() after moving it.
    std::function<Clock::time_point()> clock;
  };

  // A screen as a listing shows it.
  struct ScreenInfo {
    ScreenOwner owner;
    std::string name;
    hid::socketpanel::ScreenPriority priority;
    bool shown;
    std::uint64_t pictures;  // whole pictures taken so far
  };

  ScreenService(std::shared_ptr<hid::Backend> panels, Options options);
  // stop().
  ~ScreenService();
  ScreenService(const ScreenService&) = delete;
  ScreenService& operator=(const ScreenService&) = delete;

  // Looks for the panel and offers it when it is there; goes on looking for it otherwise. False,
  // with the reason in error, only when the panel can never be shared (the directory is unfit).
  bool start(std::string& error);
  // Cuts the programs off, withdraws the socket panel, leaves the panel blank and dark and lets it
  // go. Idempotent.
  void stop();

  // The socket panel's path while it is offered; empty otherwise.
  std::string socketPath() const;
  // The screens, in the order they came.
  std::vector<ScreenInfo> screens() const;
  // How many pictures the writer has sent the panel (one each time it showed a picture that
  // differed from the one before).
  std::uint64_t picturesWritten() const;
  // Makes the writer look at the clock again (after a test moved it).
  void poke();
  // The LEDs the service keeps for itself (its LED rules; bit n: LED n + 1) and which of them are
  // lit: they show so whichever screen is shown, the others stay the screens'.
  void keepLeds(unsigned mask, unsigned leds);

 private:
  struct Outgoing {
    ProgramId id;
    std::vector<std::uint8_t> frame;
  };

  Clock::time_point now() const { return FOptions.clock ? FOptions.clock() : Clock::now(); }
  void noticed(const core::SessionNotice& notice);
  void offer(const hid::InterfaceInfo& panel);
  void withdraw();
  // On the server's thread.
  bool programCame(const hid::socketpanel::SocketPanelServer::Program& program);
  void programFrame(ProgramId id, const hid::socketpanel::Frame& frame);
  void programWent(ProgramId id, const std::string& why);
  // With FMutex held: a screen takes part in the schedule from its first whole picture, with the
  // request its program made meanwhile; until then it is listed, not shown (it would show blank).
  void joinLocked(ProgramId id, const Screen& screen, Clock::time_point at);
  // With FMutex held, after each call of the schedule: logs its changes, queues the visibility
  // notices and has the writer show the new screen and look at the schedule's deadline again.
  void applyLocked(const ScreenSchedule::Changes& changes);
  std::string describeLocked(ProgramId id) const;
  void sendLocked(ProgramId id, std::vector<std::uint8_t> frame);
  void inputReport(const std::uint8_t* report, std::size_t length,
                   const std::optional<protocol::Rc5Code>& code);
  void passKeys();
  void write();
  void send();
  void log(const std::string& what) const;

  const std::shared_ptr<hid::Backend> FPanels;
  Options FOptions;
  std::unique_ptr<core::PanelSession> FSession;

  mutable std::mutex FMutex;  // guards the fields below
  std::condition_variable FWriterWake;
  std::condition_variable FSenderWake;
  std::map<ProgramId, std::unique_ptr<Screen>> FScreens;
  ScreenSchedule FSchedule;
  std::optional<ProgramId> FVisible;  // the screen whose program was last told it is shown
  bool FDirty = true;                 // the writer has something to look at
  unsigned FIdleLeds = 0;             // the LEDs while no screen is shown
  std::optional<Picture> FWritten;    // what the writer last sent
  std::uint64_t FPicturesWritten = 0;
  bool FSwitched = false;  // the shown screen changed since the writer last wrote
  std::deque<Outgoing> FOutbox;
  std::map<ProgramId, std::size_t> FWaiting;  // of FOutbox, per program
  std::set<ProgramId> FAskedEarly;  // asked to be shown (ShowNow) before their first picture
  bool FStopping = false;

  mutable std::mutex FServerMutex;  // guards FServer's pointer (the server is thread-safe)
  std::shared_ptr<hid::socketpanel::SocketPanelServer> FServer;
  std::mutex FOfferMutex;  // one offer or withdrawal at a time
  bool FStopped = false;
  std::atomic<unsigned> FKeptLeds{0};  // the LEDs of keepLeds()' mask, for a listing

  std::atomic<std::uint64_t> FReportsWritten{0};  // to the panel, by the session
  std::thread FKeys;
  std::thread FWriter;
  std::thread FSender;
};

}  // namespace service
