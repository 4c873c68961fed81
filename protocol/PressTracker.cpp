#include "protocol/PressTracker.h"

namespace protocol {

PressEvents PressTracker::received(const Rc5Code& code, Clock::time_point now) {
  // A late look at the clock must not let a code after the gap count as the held key's.
  PressEvents events = expire(now);
  if (FHeld && *FHeld == code) {
    FDeadline = now + FReleaseGap;
    events.push({PressKind::Hold, code});
    return events;
  }
  for (const PressEvent& release : releaseAll()) events.push(release);
  FHeld = code;
  FDeadline = now + FReleaseGap;
  events.push({PressKind::Press, code});
  return events;
}

PressEvents PressTracker::expire(Clock::time_point now) {
  if (!FHeld || now < FDeadline) return {};
  return releaseAll();
}

PressEvents PressTracker::releaseAll() {
  PressEvents events;
  if (!FHeld) return events;
  events.push({PressKind::Release, *FHeld});
  FHeld.reset();
  return events;
}

std::optional<PressTracker::Clock::time_point> PressTracker::releaseDeadline() const {
  if (!FHeld) return std::nullopt;
  return FDeadline;
}

std::optional<Rc5Code> PressTracker::held() const {
  return FHeld;
}

}  // namespace protocol
