/*
 * Decides which one of several screens is shown, from their priorities, timed alerts, turns among
 * equals and requests to be shown. The public calls record what happened in FScreens and FAsked
 * and then go through choose(), which settles what has expired, picks a screen and appends a
 * Change if the pick differs from FShown. nextDeadline() gives the moment at which time alone may
 * alter the pick, and advance() replays the moments that have passed. Time comes in as an
 * argument, so callers must pass times that do not run backwards.
 */
#include "service/ScreenSchedule.h"

#include <algorithm>

namespace service {

const char* ScreenSchedule::describe(Reason reason) {
  switch (reason) {
    case Reason::Came:
      return "it came and ranks highest";
    case Reason::Went:
      return "the screen shown went";
    case Reason::Outranked:
      return "a priority changed";
    case Reason::Turn:
      return "its turn";
    case Reason::AlertBegan:
      return "an alert";
    case Reason::AlertEnded:
      return "an alert's time is up";
    case Reason::Asked:
      return "its program asked to be shown";
    case Reason::NextKey:
      return "the next-screen key";
    case Reason::PreviousKey:
      return "the previous-screen key";
    case Reason::AskedEnded:
      return "the turn asked for is over";
  }
  return "";
}

// An alert whose time is up ranks -1 until set() is called for it again; it stays in the list and
// can still be reached by key or request.
int ScreenSchedule::rank(const Entry& entry) const {
  if (entry.priority == Priority::Alert && entry.spent) return -1;
  return static_cast<int>(entry.priority);
}

// The pointer goes into FScreens, so it holds only until an entry is added or erased; null when
// the id is unknown.
const ScreenSchedule::Entry* ScreenSchedule::find(ScreenId id) const {
  const auto found = std::find_if(FScreens.begin(), FScreens.end(),
                                  [id](const Entry& entry) { return entry.id == id; });
  return found == FScreens.end() ? nullptr : &*found;
}

bool ScreenSchedule::contains(ScreenId id) const {
  return find(id) != nullptr;
}

std::vector<ScreenId> ScreenSchedule::keyOrder() const {
  std::vector<const Entry*> entries;
  for (const Entry& entry : FScreens) entries.push_back(&entry);
  // Stable, so screens of equal rank keep the order they came in, which is also the order in which
  // choose() gives them turns.
  std::stable_sort(entries.begin(), entries.end(),
                   [this](const Entry* a, const Entry* b) { return rank(*a) > rank(*b); });
  std::vector<ScreenId> ids;
  for (const Entry* entry : entries) ids.push_back(entry->id);
  return ids;
}

ScreenSchedule::Changes ScreenSchedule::set(ScreenId id, Priority priority,
                                            Clock::duration alertFor, Clock::time_point now) {
  const bool isNew = !contains(id);
  // New entries go to the end with a growing order number, so FScreens stays sorted by order;
  // choose() relies on that to find the screen to come back to.
  if (isNew) FScreens.push_back({id, priority, {}, false, FNextOrder++});
  auto entry =
      std::find_if(FScreens.begin(), FScreens.end(), [id](const Entry& e) { return e.id == id; });
  entry->priority = priority;
  // Setting an alert again starts it afresh, even if it had run out.
  entry->spent = false;
  if (priority == Priority::Alert) {
    entry->alertEnds = now + (alertFor > Clock::duration::zero() ? alertFor : FSettings.alertTime);
    FAsked.reset();  // an alert takes over from a screen asked for
  }
  // A request without an end, made while rotation is off, lasts only until the next set() or
  // remove(); one with an end runs on.
  if (FAsked && !FAsked->ends) FAsked.reset();
  Changes changes;
  choose(now,
         priority == Priority::Alert ? Reason::AlertBegan
         : isNew                     ? Reason::Came
                                     : Reason::Outranked,
         changes);
  return changes;
}

ScreenSchedule::Changes ScreenSchedule::remove(ScreenId id, Clock::time_point now) {
  if (!contains(id)) return {};
  std::erase_if(FScreens, [id](const Entry& entry) { return entry.id == id; });
  // Cleared before choose(), so that the change is told as Went and not as AskedEnded.
  if (FAsked && (FAsked->id == id || !FAsked->ends)) FAsked.reset();
  Changes changes;
  choose(now, Reason::Went, changes);
  return changes;
}

ScreenSchedule::Changes ScreenSchedule::showNow(ScreenId id, Clock::time_point now) {
  if (!contains(id)) return {};
  return step(id, Reason::Asked, now);
}

ScreenSchedule::Changes ScreenSchedule::next(Clock::time_point now) {
  const std::vector<ScreenId> order = keyOrder();
  if (order.empty()) return {};
  const auto at = FShown ? std::find(order.begin(), order.end(), *FShown) : order.end();
  // Wraps at the end: with three screens, index 2 leads to (2 + 1) % 3 = 0. With none shown, it
  // starts at the highest ranked.
  const std::size_t index = at == order.end() ? 0 : (at - order.begin() + 1) % order.size();
  return step(order[index], Reason::NextKey, now);
}

ScreenSchedule::Changes ScreenSchedule::previous(Clock::time_point now) {
  const std::vector<ScreenId> order = keyOrder();
  if (order.empty()) return {};
  const auto at = FShown ? std::find(order.begin(), order.end(), *FShown) : order.end();
  // The size is added before taking 1 away so that index 0 does not go below zero: with three
  // screens, (0 + 3 - 1) % 3 = 2.
  const std::size_t index =
      at == order.end() ? 0 : (at - order.begin() + order.size() - 1) % order.size();
  return step(order[index], Reason::PreviousKey, now);
}

ScreenSchedule::Changes ScreenSchedule::step(std::optional<ScreenId> target, Reason reason,
                                             Clock::time_point now) {
  Changes changes;
  choose(now, reason, changes);  // what was due before
  if (target) {
    // Replaces an earlier request, and outranks even a running alert until it ends or is cleared.
    FAsked = Asked{*target, FSettings.rotate > Clock::duration::zero()
                                ? std::optional(now + FSettings.rotate)
                                : std::nullopt};
    choose(now, reason, changes);
  }
  return changes;
}

ScreenSchedule::Changes ScreenSchedule::advance(Clock::time_point now) {
  Changes changes;
  while (const std::optional<Clock::time_point> due = nextDeadline()) {
    if (*due > now) break;
    const std::size_t before = changes.size();
    const std::optional<ScreenId> shown = FShown;
    // Choosing at the deadline and not at now keeps turns on their beat: with turns of 10 s begun
    // at 0 and a call at 25, changes are made for 10 and 20, and the next is due at 30.
    choose(*due, Reason::Turn, changes);
    // Nothing ended at the deadline (it cannot happen, but time must not stand still).
    if (changes.size() == before && shown == FShown && nextDeadline() == due) break;
  }
  choose(now, Reason::Turn, changes);
  return changes;
}

std::optional<ScreenSchedule::Clock::time_point> ScreenSchedule::nextDeadline() const {
  std::optional<Clock::time_point> due;
  auto consider = [&due](Clock::time_point when) {
    if (!due || when < *due) due = when;
  };
  for (const Entry& entry : FScreens)
    if (entry.priority == Priority::Alert && !entry.spent) consider(entry.alertEnds);
  // While a request stands, turns are suspended and only its own end counts, beside the alerts'
  // ends.
  if (FAsked) {
    if (FAsked->ends) consider(*FAsked->ends);
  } else if (FSettings.rotate > Clock::duration::zero() && FShown) {
    const Entry* shown = find(*FShown);
    if (shown) {
      const int top = rank(*shown);
      const bool others = std::any_of(FScreens.begin(), FScreens.end(), [&](const Entry& e) {
        return e.id != shown->id && rank(e) == top;
      });
      const bool highest = std::none_of(FScreens.begin(), FScreens.end(),
                                        [&](const Entry& e) { return rank(e) > top; });
      if (others && highest) consider(FShownSince + FSettings.rotate);
    }
  }
  return due;
}

// Expires alerts and requests first, since both affect the pick. A standing request wins;
// otherwise the highest rank present does, and within it the screen shown stays until its turn is
// over.
void ScreenSchedule::choose(Clock::time_point now, Reason reason, Changes& changes) {
  bool alertEnded = false;
  for (Entry& entry : FScreens)
    if (entry.priority == Priority::Alert && !entry.spent && entry.alertEnds <= now) {
      entry.spent = true;
      alertEnded = true;
    }
  bool askedEnded = false;
  if (FAsked && ((FAsked->ends && *FAsked->ends <= now) || !contains(FAsked->id))) {
    FAsked.reset();
    askedEnded = true;
  }

  std::optional<ScreenId> pick;
  bool turn = false;
  if (FAsked) {
    pick = FAsked->id;
  } else if (!FScreens.empty()) {
    // Below the lowest rank, -1, so that a list of nothing but spent alerts still yields a pick.
    int top = -2;
    for (const Entry& entry : FScreens) top = std::max(top, rank(entry));
    std::vector<ScreenId> group;
    const std::optional<std::uint64_t> last = FLastOfRank[static_cast<std::size_t>(top + 1)];
    std::optional<ScreenId> comeBack;  // the one of this rank shown last, or the one after it
    for (const Entry& entry : FScreens) {
      if (rank(entry) != top) continue;
      group.push_back(entry.id);
      // If the screen of order 2 was last shown and is gone, order 3 is taken; if none follows,
      // the first of the group is. After an alert, the interrupted screen itself returns.
      if (last && !comeBack && entry.order >= *last) comeBack = entry.id;
    }
    const auto current = FShown ? std::find(group.begin(), group.end(), *FShown) : group.end();
    if (current == group.end()) {
      pick = comeBack.value_or(group.front());
    } else {
      pick = *current;
      // The turn is counted from when there is someone to take turns with.
      if (FAlone && group.size() > 1) FShownSince = now;
      if (FSettings.rotate > Clock::duration::zero() && group.size() > 1 &&
          now >= FShownSince + FSettings.rotate) {
        pick = group[(current - group.begin() + 1) % group.size()];
        turn = true;
      }
    }
    // Kept for the next call: a screen alone for an hour, with turns of 10 s, gets 10 s more when
    // an equal joins it, and is not replaced at once.
    FAlone = group.size() <= 1;
  }
  if (pick)
    if (const Entry* shown = find(*pick))
      FLastOfRank[static_cast<std::size_t>(rank(*shown) + 1)] = shown->order;
  // Returning before FShownSince is touched lets the current turn run on.
  if (pick == FShown) return;
  FShown = pick;
  FShownSince = now;
  // What expired in this call goes before the caller's reason. The id is empty when the last
  // screen has gone.
  changes.push_back({pick, turn         ? Reason::Turn
                           : alertEnded ? Reason::AlertEnded
                           : askedEnded ? Reason::AskedEnded
                                        : reason});
}

}  // namespace service
