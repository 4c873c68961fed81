#pragma once

#include "core/PanelChoice.h"
#include "core/PanelProblem.h"

#include "backends/DeviceEvents.h"
#include "backends/HidBackend.h"
#include "protocol/PageFrame.h"
#include "protocol/PressTracker.h"
#include "protocol/Rc5Decoder.h"
#include "protocol/RemoteKeyCodes.h"
#include "protocol/ReportPlanner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/// @file
/// core::PanelSession, one program's hold on one panel, and what it tells its host.

/// The panel core: one program's hold on a panel (PanelSession) on a HID backend, the panels a
/// backend reaches and which of them a program takes, the kinds of trouble that keep it from one,
/// and its screen's settings on a shared panel. Without Qt and without an event loop; the C
/// interface, the Qt component's kin, the tools and the panel service build on it.
namespace core {

/// A key of the panel's remote control pressed, held or let go. Or, for a session that asked for
/// them (PanelSession::setScreenEvents()), its screen on a panel shared among programs shown or
/// hidden: kind and code then mean nothing.
struct RemoteEvent {
  protocol::PressKind kind;                      ///< pressed, held or let go
  protocol::Rc5Code code;                        ///< the key's RC5 address, command and toggle bit
  protocol::PressTracker::Clock::time_point at;  ///< when the session learnt of it
  /// Whether the event tells of the session's screen rather than a key.
  enum class Screen : std::uint8_t {
    None,   ///< a key
    Shown,  ///< the session's screen is shown on the panel now
    Hidden  ///< it is hidden (another screen is shown, or the panel went)
  };
  Screen screen = Screen::None;  ///< None: a key
};

/// The LEDs by which a host that turns the remote's codes into keys shows them: LED 4 follows the
/// toggle bit of every code received (a press or a hold), as the panel's programs always did.
/// @param event a key event of nextEvent()
/// @return the LEDs to set, or none for a release (which no code brings)
inline std::optional<unsigned> toggleLedsFor(const RemoteEvent& event) {
  if (event.kind == protocol::PressKind::Release) return std::nullopt;
  return protocol::toggleLeds(event.code.toggle);
}

/// What happened to the session's hold on its panel, for the host to tell its user.
struct SessionNotice {
  /// What happened.
  enum class Kind {
    Attached,    ///< the panel was taken and brought to the session's picture and LEDs
    Lost,        ///< the panel went away or failed (detail: why); it is looked for again
    CannotOpen,  ///< a panel was found but could not be opened (detail: why)
    Missing,     ///< no panel was found (told once until one is attached)
    LetGo,       ///< the session ended: the panel was left as close() says and given back
  };
  /// Why the panel was lost (Kind::Lost; None for the other kinds). Detail tells the same in
  /// words.
  enum class Reason {
    None,           ///< not lost
    Unplugged,      ///< it is no longer on the bus
    Unreadable,     ///< reading its input failed, as it does for a panel pulled out
    WriteFailed,    ///< a report or a request could not be written
    ScreenRefused,  ///< it could not be told the program's screen
  };
  Kind kind;                     ///< what happened
  hid::InterfaceInfo info;       ///< the panel concerned; empty for Missing and CannotOpen
  std::string detail;            ///< why, for Lost and CannotOpen; else empty
  Reason reason = Reason::None;  ///< why, for Lost

  /// Whether a panel lost for this reason went away (unplugged, or unreadable as a panel pulled
  /// out is), rather than failing while present.
  /// @param why the reason of a Lost notice
  /// @return true for Unplugged and Unreadable
  static bool wentAway(Reason why) { return why == Reason::Unplugged || why == Reason::Unreadable; }
  /// @return wentAway(reason)
  bool wentAway() const { return wentAway(reason); }
};

/// One program's hold on one panel, without an event loop: finds the panel through a HID backend,
/// attaches it with its kind's sequence, shows a one-bit picture and the LEDs on it by sending
/// only what changed, turns its remote-control codes into presses, holds and releases, follows
/// it when it is unplugged and plugged in again (the panel then gets the whole picture and the
/// LEDs back), and leaves it blank and dark at the end.
///
/// Threads. Every member may be called from any thread; calls are serialised by the session's
/// lock, except that nextEvent() waits without holding it. The session runs one thread of its
/// own from open() to close() (unless Options::ownThread is off): it reads the panel's input
/// reports, notices unplugging, and looks for the panel (and attaches it) when the backend tells
/// of a change. Notices and the HID device events (backends/DeviceEvents.h) are delivered on that
/// thread, outside the lock; a notice handler may call the session except close() and the
/// destructor. The destructor must not run while another thread is inside a call.
///
/// Blocking. show(), setLeds() and setRotate180() write their reports before they return (a USB
/// control transfer each, or a socket write bounded to half a second), holding the lock; without
/// a panel they only store and return at once. A member that "does no I/O" may wait for the lock
/// while another thread's call writes. open() blocks while it looks for the panel once (listing,
/// opening: about a second at most for a socket panel that does not answer). close() writes the
/// end sequence and waits for the session's thread (at most about a second).
///
/// Failures. A write that fails drops the panel (SessionNotice::Kind::Lost) and the session looks
/// for it again; the picture and the LEDs are kept and sent whole when it is back, and the call
/// that wrote does not fail. Nothing throws once the session is made, but std::bad_alloc.
class PanelSession {
 public:
  /// The clock of key events and of the session's waits.
  using Clock = protocol::PressTracker::Clock;
  /// Called with each notice, on the thread that delivers notices (see the class).
  using NoticeHandler = std::function<void(const SessionNotice& notice)>;
  /// Sees every report that passes: an output report as it is written (Output true, with whether
  /// the write succeeded), an input report as it is read (Output false, Written true). Called on
  /// the thread that writes or reads, with the session's lock held for output: it must not call
  /// the session. For tracing the protocol.
  using ReportTrace = std::function<void(bool output, const std::uint8_t* report,
                                         std::size_t length, bool written)>;

  /// How a session is made; fixed for its life.
  struct Options {
    /// Which panel the session takes.
    PanelChoice choice;
    /// How long after a key's last code it counts as let go.
    Clock::duration releaseGap = protocol::PressTracker::kReleaseGap;
    /// Where a backend does not tell of its changes, how often a missing panel is looked for.
    Clock::duration lookAgain = std::chrono::seconds(1);
    /// How long a panel that failed stays unlooked-for unless the backend tells of a change.
    Clock::duration retryAfterFailure = std::chrono::milliseconds(500);
    /// The most remote events kept unread; beyond, the oldest go.
    std::size_t maxUnreadEvents = 1024;
    NoticeHandler notices;  ///< the notices' handler; may be empty
    ReportTrace trace;      ///< the reports' tracer; may be empty
    /// Sees every input report as it is read, with its RC5 code where it carries one (nullopt
    /// otherwise), on the thread that reads: for a host that passes the panel's reports on to
    /// another program. Called once the report's key events wait for nextEvent(), without the
    /// session's lock: a host whose program is slow to take them delays no key of nextEvent()'s
    /// and no call of the others, but the thread's next read. Must not call the session. May be
    /// empty.
    std::function<void(const std::uint8_t* report, std::size_t length,
                       const std::optional<protocol::Rc5Code>& code)>
        inputReports;
    /// Whether the session runs a thread of its own (see the class). Without, the host calls
    /// poll() often (LCDd, which calls its drivers from one thread and starts none): the session
    /// then reads, follows the panel and tells its notices only within poll() and open(), on the
    /// host's thread, and nextEvent() gives what poll() took in.
    bool ownThread = true;
  };

  /// Makes a session that has not looked for its panel yet (open() does). Does no I/O.
  /// @param backend the backend to find the panel on; shared, kept for the session's life (the
  ///     session listens to its changes from now on)
  /// @param options how the session works; kept
  PanelSession(std::shared_ptr<hid::Backend> backend, Options options);
  /// close() with Ending::BlankAndDark, then stops listening to the backend.
  ~PanelSession();
  PanelSession(const PanelSession&) = delete;
  PanelSession& operator=(const PanelSession&) = delete;

  /// Looks for the panel once, on the calling thread, and attaches it when it is there; then
  /// starts the session's thread, which goes on looking for it if it was not. Call it once.
  /// @param[out] error why no panel is attached (none found, and what kept the ones found from
  ///     use); empty when one is
  /// @param[out] kind where given, what kind of trouble that is; ProblemKind::None when a panel is
  ///     attached
  /// @return true when a panel is attached. False also for a session opened or closed already
  ///     (Error says so, of ProblemKind::Other).
  bool open(std::string& error, ProblemKind* kind = nullptr);
  /// For a session without a thread of its own: takes in the input reports that have come (without
  /// waiting), notices unplugging, looks for a missing panel when the backend told of a change (or,
  /// on a backend that tells nothing, when it is time to look again), lets go of held keys whose
  /// gap has passed, and tells the notices, on the calling thread. Blocks only to attach a panel
  /// found. Does nothing for a session with its own thread.
  void poll();
  /// How close() leaves the panel.
  enum class Ending {
    BlankAndDark,  ///< the end sequence: glass blank, LEDs dark, the modes off
    AsItIs,        ///< nothing sent: the picture and the LEDs stay (a program that leaves them)
  };
  /// Leaves the panel as Ending says, gives it back and stops the session's thread; the last
  /// notices (SessionNotice::Kind::LetGo) are told on the calling thread. Later calls of show()
  /// and the rest only store; nextEvent() returns nothing. Idempotent.
  /// @param ending how the panel is left
  void close(Ending ending = Ending::BlankAndDark);

  /// Whether a panel is attached now. Does no I/O and takes no lock.
  /// @return true while a panel is attached.
  bool attached() const;
  /// The attached panel's interface. Does no I/O.
  /// @return the interface; none while no panel is attached.
  std::optional<hid::InterfaceInfo> panel() const;
  /// Why no panel is attached now. Does no I/O.
  /// @return the reason; empty while a panel is attached.
  std::string problem() const;
  /// The kind of problem()'s reason. Does no I/O.
  /// @return the kind; ProblemKind::None while a panel is attached.
  ProblemKind problemKind() const;

  /// Shows a frame (turned by 180 degrees while rotation is on): sends the column bytes that
  /// differ from what the glass shows.
  /// @param frame the picture, upright; copied
  void show(const protocol::PageFrame& frame);
  /// Sets the LEDs, and sends them to the attached panel.
  /// @param leds lights LED n + 1 for bit n (n = 0..4); other bits are ignored
  void setLeds(unsigned leds);
  /// LEDs the host keeps (the panel service's LED rules), whatever setLeds() gives them. Every
  /// expander byte the session sends carries them, those of a picture's transfer too. leds()
  /// tells setLeds()'s.
  /// @param mask for bit n, LED n + 1 is kept
  /// @param leds for bit n of Mask, LED n + 1 shows bit n; the other LEDs stay setLeds()'s
  void setKeptLeds(unsigned mask, unsigned leds);
  /// Shows the picture turned by 180 degrees or upright, sending what changes.
  /// @param on true: turned; false: upright
  void setRotate180(bool on);
  /// Switches the glass off, keeping the picture, or on again. Both kinds of panel can.
  /// @param on false: off; true: on
  void setDisplayOn(bool on);
  /// The LEDs as setLeds() last set them. Does no I/O.
  /// @return the mask of setLeds(), without the kept LEDs.
  unsigned leds() const;
  /// Whether the picture is turned. Does no I/O.
  /// @return setRotate180()'s value.
  bool rotate180() const;
  /// Whether the glass is on. Does no I/O.
  /// @return setDisplayOn()'s value.
  bool displayOn() const;
  /// The picture as last shown. Does no I/O.
  /// @return the picture, upright.
  protocol::PageFrame picture() const;

  /// Sets the program's screen where the panel is shared among programs, each on a screen of its
  /// own (the panel service). Kept by the session and told to every panel it attaches, right after
  /// the panel is taken (so a panel that comes back, or a service that starts again, has it too);
  /// a panel of one program takes no notice. Until it is set nothing is told: the panel takes the
  /// program as an info screen named after its process. Blocks for the one message where a panel
  /// is attached and the settings changed.
  /// @param settings its priority, how long an alert lasts, its name; checked by the caller
  ///     (screenSettingsProblem())
  void setScreen(const hid::ScreenSettings& settings);
  /// The program's screen's settings. Does no I/O.
  /// @return as setScreen() last set them; the defaults of hid::ScreenSettings before.
  hid::ScreenSettings screen() const;
  /// Asks the shared panel to show the program's screen now (its priority stays).
  /// @return true when the panel was asked; false when no panel is attached or it could not be
  ///     told (it is then dropped, as after a failed write).
  bool requestShow();
  /// Whether nextEvent() gives the screen's being shown and hidden too (see RemoteEvent), from
  /// now on; off at first, so that a program that knows nothing of screens sees only keys. Turned
  /// on while the panel has told that the screen is shown, it gives Shown at once. Does no I/O.
  /// @param on true: screen events too; false: keys only
  void setScreenEvents(bool on);

  /// The next remote event, waiting for one without holding the session's lock. Events are kept
  /// in order while nobody reads them.
  /// @param timeout the longest wait: zero, not at all; none, until an event comes, the session
  ///     is closed or the wait is interrupted
  /// @param[out] interrupted where given, set when it returns nothing because of interruptWait()
  /// @return the event; none when none came in time, the session is closed or the wait was
  ///     interrupted.
  std::optional<RemoteEvent> nextEvent(std::optional<Clock::duration> timeout,
                                       bool* interrupted = nullptr);
  /// Makes one wait of nextEvent() return without an event: the one under way, or, when none is,
  /// the next one (so that a wait that is about to begin is not missed). An event that is there
  /// is still given first. Does no I/O.
  void interruptWait();

 private:
  class Sink;

  void run();
  // Looks for the panel and attaches it; the caller does not hold the lock.
  void lookForPanel();
  // Takes Connection to the panel Info and brings it to the session's state; with the lock held.
  void attachLocked(const hid::InterfaceInfo& info, std::unique_ptr<hid::Connection> connection);
  // Sends the attached panel the attach and restore sequences for the session's state.
  void restoreLocked();
  // The LEDs as the panel shows them: setLeds()'s merged with the kept ones.
  unsigned shownLedsLocked() const { return (FLeds & ~FKeptMask) | (FKeptLeds & FKeptMask); }
  // Gives an attached panel shownLedsLocked(); with the lock held.
  void showLedsLocked();
  // Lets the panel go after it failed or went (Unplugged); with the lock held. LookAtOnce: it is
  // looked for again at once, else only after retryAfterFailure.
  void dropLocked(SessionNotice::Reason why, bool lookAtOnce);
  // Sends the session's state to a panel just attached (Attaching), or writes a change: with the
  // lock held, a panel attached. Drops the panel when a write fails.
  void sendLocked(const std::function<void(Sink&)>& reports, bool attaching = false);
  // The glass given this picture (sent where a panel is attached) and it kept as the shadow.
  void showOnGlassLocked(const protocol::PageFrame& glass);
  // Handles one read's result (Length as Connection::read returns it); true when it was a
  // report.
  bool takeInput(const std::shared_ptr<hid::Connection>& connection, int length,
                 const std::uint8_t* report);
  // Whether a missing panel is to be looked for now.
  bool lookDue(Clock::time_point now, Clock::time_point lookAt) const;
  void pushEventsLocked(const protocol::PressEvents& events, Clock::time_point at);
  // The screen was shown or hidden: an event where they were asked for.
  void screenShownLocked(bool shown, Clock::time_point at);
  void pushLocked(const RemoteEvent& event);
  void noteLocked(SessionNotice::Kind kind, const hid::InterfaceInfo& info, std::string detail,
                  SessionNotice::Reason reason = SessionNotice::Reason::None);
  void deviceNoteLocked(hid::DeviceEventKind kind, std::string detail = {});
  void deliverNotes();
  // Whether the attached panel is still listed; drops it when it is not.
  void checkPresence(const std::shared_ptr<hid::Connection>& connection);
  void wake();

  struct DeviceNote {
    hid::DeviceEventKind kind;
    hid::InterfaceInfo info;
    std::string detail;
  };

  const std::shared_ptr<hid::Backend> FBackend;
  const Options FOptions;
  int FListener = 0;

  // The backend tells of changes from its own threads, also from within a write that finds the
  // connection broken: its listener takes no lock but the wake-up's own.
  std::atomic<bool> FChanged{true};
  std::atomic<bool> FClosing{false};
  // For poll()'s look without a lock: a panel attached; notices or device events waiting.
  std::atomic<bool> FAttached{false};
  std::atomic<bool> FNotesWaiting{false};
  std::atomic<bool> FEventsWaiting{false};  // set and cleared with FEvents, under FMutex
  std::atomic<bool> FInterrupted{false};    // interruptWait() not yet taken by a wait; under FMutex
  std::atomic<bool> FKeyHeld{false};        // FTracker holds a key to release; set under FMutex
  // Whether the backend tells of changes (fixed when it is made).
  const bool FBackendWatches;
  std::mutex FWakeMutex;
  std::condition_variable FWake;  // the session's thread, idle: a change, or closing

  mutable std::mutex FMutex;           // guards everything below
  std::condition_variable FEventCame;  // nextEvent(): an event, or closing
  bool FOpened = false;
  bool FClosed = false;
  Clock::time_point FLookAt{};  // no look before this (a panel just failed)
  Clock::time_point FLookedAt{};
  std::string FFollowLocation;  // once a panel chosen by path is attached: its location

  std::shared_ptr<hid::Connection> FConnection;
  hid::InterfaceInfo FInfo;
  std::string FProblem = "no panel has been looked for yet";
  ProblemKind FProblemKind = ProblemKind::NotFound;
  std::string FLastOpenError;
  bool FToldMissing = false;
  std::uint8_t FExpander = 0;
  // The picture as the glass shows it (turned while rotated); the program's picture is this one,
  // turned back while rotated.
  protocol::PageFrame FShown{};
  // Where the column controllers write next, as far as the session knows: not known after the
  // panel is taken or a report from outside, known after each planned transfer.
  protocol::GlassAddresses FAddresses{};
  // The reports of one transfer, gathered to be written at once (kept to be used again).
  std::vector<protocol::Report> FBatch;
  unsigned FLeds = 0;
  unsigned FKeptMask = 0;
  unsigned FKeptLeds = 0;
  bool FRotated = false;
  bool FDisplayOn = true;
  std::optional<hid::ScreenSettings> FScreen;  // none until the program sets it
  bool FScreenEvents = false;
  bool FScreenShown = false;  // as the attached panel last told

  protocol::PressTracker FTracker;
  std::deque<RemoteEvent> FEvents;
  // Told by the session's thread, outside the lock, in order.
  std::vector<SessionNotice> FNotes;
  std::vector<DeviceNote> FDeviceNotes;

  std::thread FThread;
};

}  // namespace core
