/*
 * Admits or drops frames against a schedule kept in FDue, which moves on by a frame's delay even
 * when that frame is dropped.
 */
#include "tools/FramePacer.h"

namespace tool {

FramePacer::FramePacer(PacingClock& clock) : FClock(clock) {}

bool FramePacer::admit(int delayMs) {
  if (FStopped) return false;
  if (!FStarted) {
    FStarted = true;
    FStart = FDue = FClock.now();
  }
  const PacingClock::Clock::time_point begins = FDue;
  FDue += std::chrono::milliseconds(delayMs);
  // With 100 ms frames, the second ends at 200: asked for at 199 it is shown late, at 200 dropped.
  if (FClock.now() >= FDue) {
    ++FDropped;
    return false;
  }
  if (!FClock.waitUntil(begins)) {
    FStopped = true;
    return false;
  }
  ++FShown;
  return true;
}

bool FramePacer::finish() {
  if (!FStarted || FStopped) return !FStopped;
  if (!FClock.waitUntil(FDue)) FStopped = true;
  return !FStopped;
}

PacingClock::Clock::duration FramePacer::elapsed() const {
  return FStarted ? FClock.now() - FStart : PacingClock::Clock::duration::zero();
}

}  // namespace tool
