#pragma once

#include <chrono>

namespace tool {

// Where a player's time comes from: the steady clock and a wait on the tool's event loop, or a
// clock that a test drives.
class PacingClock {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~PacingClock() = default;
  virtual Clock::time_point now() = 0;
  // Returns at Time at the earliest, or earlier when the player is to stop (false then).
  virtual bool waitUntil(Clock::time_point time) = 0;
};

// Paces a sequence of frames by their own times. Each frame lasts its delay, the next one due
// when it ends, counted from the first frame's start, so the pace never drifts. A frame whose
// whole time has passed before it could be shown (the wire took longer for the frames before
// it) is dropped: playing keeps time rather than fall behind.
class FramePacer {
 public:
  explicit FramePacer(PacingClock& clock);

  // For the next frame, lasting DelayMs: waits until its time and returns true when it is to be
  // shown now; false when it is dropped, or when the wait was cut short (stopped() then).
  bool admit(int delayMs);
  // Waits until the last frame's time has ended; false when the wait was cut short.
  bool finish();

  int shown() const { return FShown; }
  int dropped() const { return FDropped; }
  bool stopped() const { return FStopped; }
  // From the first frame's start to now.
  PacingClock::Clock::duration elapsed() const;

 private:
  PacingClock& FClock;
  bool FStarted = false;
  PacingClock::Clock::time_point FStart;
  PacingClock::Clock::time_point FDue;  // when the next frame's time starts
  int FShown = 0;
  int FDropped = 0;
  bool FStopped = false;
};

}  // namespace tool
