#pragma once

#include "KeyMap.h"

#include <chrono>
#include <optional>
#include <vector>

namespace remote {

// What a received code does to the remote's input device.
struct KeyEvent {
  enum class Kind {
    Press,    // a new press: the scancode is reported and its key (if mapped) goes down
    Repeat,   // the held key's code again: the scancode is reported, the key stays down
    Release,  // the key (if mapped) goes up
  };
  Kind kind;
  Scancode scancode;
  std::optional<KeyCode> key;  // none for a code that the key map does not map

  bool operator==(const KeyEvent&) const = default;
};

// Turns the stream of RC5 codes into key presses and releases. A remote sends a code when a key
// goes down and the same code again every 114 ms while it is held; each new press flips the toggle
// bit. So a code whose toggle bit or scancode differs from the held one is a new press (the held
// key is released first), the same code again keeps the key down, and the key goes up once no
// code has come for the release gap. Time is handed in, so the caller chooses the clock.
class KeyHold {
 public:
  using Clock = std::chrono::steady_clock;

  // Longer than RC5's frame period of 113.8 ms by enough for the receiver's USB polling and the
  // host's scheduling to delay one report (the next code of a held key then still comes in time),
  // yet short enough that a key goes up within a fifth of a second of the last code. A code lost
  // on the air (a gap of 228 ms) ends the press; rc-core's own RC5 remotes behave alike.
  static constexpr std::chrono::milliseconds kReleaseGap{200};

  explicit KeyHold(const KeyMap& map, Clock::duration releaseGap = kReleaseGap);

  // A code has been received at now.
  std::vector<KeyEvent> received(Scancode scancode, bool toggle, Clock::time_point now);
  // The release of the held key, where its release gap has passed by now.
  std::vector<KeyEvent> expire(Clock::time_point now);
  // The release of the held key at once (the panel has gone away).
  std::vector<KeyEvent> releaseAll();

  // When the held key goes up unless its code comes again; none while no code is held.
  std::optional<Clock::time_point> releaseDeadline() const;

 private:
  struct Held {
    Scancode scancode;
    bool toggle;
    std::optional<KeyCode> key;
    Clock::time_point deadline;
  };

  const KeyMap& FMap;
  const Clock::duration FReleaseGap;
  std::optional<Held> FHeld;
};

}  // namespace remote
