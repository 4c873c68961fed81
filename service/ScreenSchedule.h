#pragma once

#include "socket/SocketFraming.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service {

using ScreenId = std::uint64_t;

// Which of the panel service's screens is shown, as LCDproc chooses among its screens. A plain
// value: no I/O, no lock, no clock of its own; every call is handed the time, so a test drives
// it with a clock of its own and the service with the steady clock.
//
// The screens of the highest priority present are shown; screens of one priority take turns, each
// for `rotate` (none with zero), in the order they came. An alert ranks above all for the time
// its program asked for (the default alert time when it asked none); then it is spent and ranks
// below the background, so the screens beneath come back (it is shown again only when nothing
// else is there, or when its program asks again). A screen asked to be shown (showNow(), the
// next and previous keys) is shown for one turn (until anything changes where `rotate` is zero)
// whatever its priority, unless an alert begins meanwhile.
class ScreenSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Priority = hid::socketpanel::ScreenPriority;

  struct Settings {
    Clock::duration rotate = std::chrono::seconds(8);
    Clock::duration alertTime = std::chrono::seconds(5);
  };

  enum class Reason {
    Came,         // a screen came and ranks highest
    Went,         // the shown screen went
    Outranked,    // a screen's priority changed
    Turn,         // the screens of one priority take turns
    AlertBegan,   // an alert takes over
    AlertEnded,   // an alert's time is up
    Asked,        // its program asked to be shown
    NextKey,      // the next-screen key
    PreviousKey,  // the previous-screen key
    AskedEnded,   // the turn of a screen asked for is over
  };
  static const char* describe(Reason reason);

  struct Change {
    std::optional<ScreenId> shown;  // none: no screen is left
    Reason reason;
    bool operator==(const Change&) const = default;
  };
  using Changes = std::vector<Change>;

  explicit ScreenSchedule(Settings settings) : FSettings(settings) {}

  // A new screen (its id not yet present) or a screen's new priority and alert time (an alert
  // whose priority is set again begins again). Zero alertFor: the default alert time.
  Changes set(ScreenId id, Priority priority, Clock::duration alertFor, Clock::time_point now);
  Changes remove(ScreenId id, Clock::time_point now);
  Changes showNow(ScreenId id, Clock::time_point now);
  Changes next(Clock::time_point now);
  Changes previous(Clock::time_point now);
  // Lets time pass up to now: turns, alerts and asked-for turns that end on the way.
  Changes advance(Clock::time_point now);

  std::optional<ScreenId> shown() const { return FShown; }
  // When advance() has something to do next; none while nothing changes by itself.
  std::optional<Clock::time_point> nextDeadline() const;
  bool contains(ScreenId id) const;
  std::size_t size() const { return FScreens.size(); }
  Settings settings() const { return FSettings; }

 private:
  struct Entry {
    ScreenId id;
    Priority priority;
    Clock::time_point alertEnds;  // for an alert
    bool spent = false;           // an alert whose time is up
    std::uint64_t order = 0;      // when it came, counting screens
  };
  struct Asked {
    ScreenId id;
    std::optional<Clock::time_point> ends;  // none where `rotate` is zero
  };

  int rank(const Entry& entry) const;
  const Entry* find(ScreenId id) const;
  // The screens in the order the keys step through them: highest rank first, then as they came.
  std::vector<ScreenId> keyOrder() const;
  // Ends what is due at Now, chooses the screen to show and adds the change to Changes.
  void choose(Clock::time_point now, Reason reason, Changes& changes);
  Changes step(std::optional<ScreenId> target, Reason reason, Clock::time_point now);

  const Settings FSettings;
  std::vector<Entry> FScreens;  // in the order they came
  std::optional<ScreenId> FShown;
  Clock::time_point FShownSince{};
  std::optional<Asked> FAsked;
  std::uint64_t FNextOrder = 0;
  // Of each rank (from -1), the order of the screen of that rank shown last: a rank that comes
  // back shows it again, and when it went, the one that came after it.
  std::array<std::optional<std::uint64_t>, 5> FLastOfRank;
  bool FAlone = true;  // the screen shown had no one of its rank to take turns with
};

}  // namespace service
