#pragma once

#include "protocol/Rc5Decoder.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

// Turns the stream of RC5 codes that the panel reports into presses, holds and releases of the
// remote's keys. A remote sends a key's code when the key goes down and again every 114 ms while
// it is held, and flips the toggle bit at each new press. So a code is a new press when no key is
// held or when its address, command or toggle bit differs from the held one (the held key is
// released first); the same code again holds the key; and the key is released once no code has
// come for the release gap. Time is handed in, so the caller chooses the clock. A plain value:
// no I/O, no allocation, no locking; use it from one thread at a time.
namespace protocol {

enum class PressKind : std::uint8_t { Press, Hold, Release };

struct PressEvent {
  PressKind kind;
  Rc5Code code;  // the held code, for a release

  bool operator==(const PressEvent&) const = default;
};

// What one code or one look at the clock gives: at most a release and then a press or a hold.
class PressEvents {
 public:
  const PressEvent* begin() const { return FEvents.data(); }
  const PressEvent* end() const { return FEvents.data() + FCount; }
  std::size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  const PressEvent& operator[](std::size_t i) const { return FEvents[i]; }
  void push(const PressEvent& event) { FEvents[FCount++] = event; }

 private:
  std::array<PressEvent, 2> FEvents{};
  std::size_t FCount = 0;
};

class PressTracker {
 public:
  using Clock = std::chrono::steady_clock;

  // Longer than RC5's frame period of 113.8 ms by enough for the receiver's USB polling and the
  // host's scheduling to delay one report (the next code of a held key then still comes in time),
  // yet short enough that a key goes up within a fifth of a second of its last code. A code lost
  // on the air (a gap of 228 ms) ends the press, as with the kernel's own RC5 remotes.
  static constexpr std::chrono::milliseconds kReleaseGap{200};

  explicit PressTracker(Clock::duration releaseGap = kReleaseGap) : FReleaseGap(releaseGap) {}

  // A code received at Now.
  PressEvents received(const Rc5Code& code, Clock::time_point now);
  // The held key's release, once its release gap has passed by Now.
  PressEvents expire(Clock::time_point now);
  // The held key's release at once (the panel went away, the host stops).
  PressEvents releaseAll();

  // When the held key goes up unless its code comes again; none while no key is held.
  std::optional<Clock::time_point> releaseDeadline() const;
  // The code of the held key; none while no key is held.
  std::optional<Rc5Code> held() const;

 private:
  Clock::duration FReleaseGap;
  std::optional<Rc5Code> FHeld;
  Clock::time_point FDeadline;
};

}  // namespace protocol
