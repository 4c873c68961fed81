/*
 * Keeps at most one held code and turns received codes and the passing of time into key events.
 * received() first lets expire() end an overdue hold, and each hold ends through releaseAll(), so
 * it yields one release. Nothing here runs a timer: the caller has to call expire() once
 * releaseDeadline() is reached.
 */
#include "KeyHold.h"

namespace remote {

KeyHold::KeyHold(const KeyMap& map, Clock::duration releaseGap)
    : FMap(map), FReleaseGap(releaseGap) {}

std::vector<KeyEvent> KeyHold::received(Scancode scancode, bool toggle, Clock::time_point now) {
  // A late timer must not let a code after the gap count as the held key's repeat.
  std::vector<KeyEvent> events = expire(now);
  if (FHeld && FHeld->scancode == scancode && FHeld->toggle == toggle) {
    // With the default gap of 200 ms, a code at 0 ms sets the deadline to 200, and its repeat at
    // 114 moves it to 314.
    FHeld->deadline = now + FReleaseGap;
    events.push_back({KeyEvent::Kind::Repeat, scancode, FHeld->key});
    return events;
  }
  // Adds nothing if expire() has already ended the hold.
  for (const KeyEvent& event : releaseAll()) events.push_back(event);
  const auto mapped = FMap.find(scancode);
  const std::optional<KeyCode> key =
      mapped == FMap.end() ? std::nullopt : std::optional<KeyCode>(mapped->second);
  FHeld = Held{scancode, toggle, key, now + FReleaseGap};
  events.push_back({KeyEvent::Kind::Press, scancode, key});
  return events;
}

std::vector<KeyEvent> KeyHold::expire(Clock::time_point now) {
  // The deadline itself already counts as too late.
  if (!FHeld || now < FHeld->deadline) return {};
  return releaseAll();
}

std::vector<KeyEvent> KeyHold::releaseAll() {
  if (!FHeld) return {};
  const KeyEvent release{KeyEvent::Kind::Release, FHeld->scancode, FHeld->key};
  FHeld.reset();
  return {release};
}

std::optional<KeyHold::Clock::time_point> KeyHold::releaseDeadline() const {
  if (!FHeld) return std::nullopt;
  return FHeld->deadline;
}

}  // namespace remote
