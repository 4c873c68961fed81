// The press, repeat and release of remote-control keys as velquon remote makes them, on a clock
// that the test moves: the codes through the panel core's press tracker, its events through the
// remote's key map.

#include "input/KeyEvents.h"

#include "protocol/PressTracker.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

namespace {

using remote::KeyEvent;
using Kind = KeyEvent::Kind;
using namespace std::chrono_literals;

// The codes of a remote, held and let go by the press tracker, as key events of the map.
class KeyHold {
 public:
  using Clock = protocol::PressTracker::Clock;
  explicit KeyHold(const remote::RcKeymap& map,
                   Clock::duration releaseGap = protocol::PressTracker::kReleaseGap)
      : FMap(map), FTracker(releaseGap) {}

  std::vector<KeyEvent> received(remote::Scancode code, bool toggle, Clock::time_point now) {
    const protocol::Rc5Code rc5{static_cast<std::uint8_t>(code >> 8),
                                static_cast<std::uint8_t>(code & 0xFF), toggle};
    return keyEvents(FTracker.received(rc5, now));
  }
  std::vector<KeyEvent> expire(Clock::time_point now) { return keyEvents(FTracker.expire(now)); }
  std::vector<KeyEvent> releaseAll() { return keyEvents(FTracker.releaseAll()); }
  std::optional<Clock::time_point> releaseDeadline() const { return FTracker.releaseDeadline(); }

 private:
  std::vector<KeyEvent> keyEvents(const protocol::PressEvents& events) const {
    std::vector<KeyEvent> keys;
    for (const protocol::PressEvent& event : events)
      keys.push_back(remote::keyEventFor(event, FMap));
    return keys;
  }

  const remote::RcKeymap& FMap;
  protocol::PressTracker FTracker;
};

constexpr remote::Scancode kVolumeUpCode = 0x0010;
constexpr remote::Scancode kVolumeDownCode = 0x0011;
constexpr remote::Scancode kUnmappedCode = 0x0512;

const remote::RcKeymap kMap = {{kVolumeUpCode, KEY_VOLUMEUP}, {kVolumeDownCode, KEY_VOLUMEDOWN}};

KeyEvent press(remote::Scancode code, std::optional<remote::KeyCode> key) {
  return {Kind::Press, code, key};
}
KeyEvent repeat(remote::Scancode code, std::optional<remote::KeyCode> key) {
  return {Kind::Repeat, code, key};
}
KeyEvent release(remote::Scancode code, std::optional<remote::KeyCode> key) {
  return {Kind::Release, code, key};
}

// One step: at a time (ms from the start), a received code, a look at the release timer, or the
// panel going away; and what it must give.
struct Step {
  enum class What { Code, Expire, Unplug } what;
  int atMs;
  remote::Scancode code = 0;
  bool toggle = false;
  std::vector<KeyEvent> expected = {};
};
Step code(int atMs, remote::Scancode code, bool toggle, std::vector<KeyEvent> expected) {
  return {Step::What::Code, atMs, code, toggle, std::move(expected)};
}
Step expire(int atMs, std::vector<KeyEvent> expected) {
  return {Step::What::Expire, atMs, 0, false, std::move(expected)};
}
Step unplug(int atMs, std::vector<KeyEvent> expected) {
  return {Step::What::Unplug, atMs, 0, false, std::move(expected)};
}

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const Sequence& sequence, std::ostream* os) {
  *os << sequence.name;
}

std::string describe(const std::vector<KeyEvent>& events) {
  std::string text;
  for (const KeyEvent& e : events) {
    text += e.kind == Kind::Press ? " press " : e.kind == Kind::Repeat ? " repeat " : " release ";
    text += std::to_string(e.scancode) + "/" + (e.key ? std::to_string(*e.key) : "-");
  }
  return text.empty() ? " nothing" : text;
}

class KeyHoldTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(KeyHoldTest, GivesThePressesRepeatsAndReleases) {
  KeyHold hold(kMap);
  const KeyHold::Clock::time_point start{};
  for (const Step& step : GetParam().steps) {
    const auto now = start + std::chrono::milliseconds(step.atMs);
    std::vector<KeyEvent> events;
    switch (step.what) {
      case Step::What::Code:
        events = hold.received(step.code, step.toggle, now);
        break;
      case Step::What::Expire:
        events = hold.expire(now);
        break;
      case Step::What::Unplug:
        events = hold.releaseAll();
        break;
    }
    EXPECT_EQ(events, step.expected) << "at " << step.atMs << " ms:" << describe(events)
                                     << " instead of" << describe(step.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, KeyHoldTest,
    ::testing::Values(
        // A held key: the remote repeats its code every 114 ms with the same toggle bit; the key
        // goes up 200 ms after the last one, not before.
        Sequence{
            "HeldKeyRepeatsThenGoesUpAfterTheGap",
            {code(0, kVolumeUpCode, true, {press(kVolumeUpCode, KEY_VOLUMEUP)}), expire(114, {}),
             code(114, kVolumeUpCode, true, {repeat(kVolumeUpCode, KEY_VOLUMEUP)}), expire(228, {}),
             code(228, kVolumeUpCode, true, {repeat(kVolumeUpCode, KEY_VOLUMEUP)}), expire(427, {}),
             expire(428, {release(kVolumeUpCode, KEY_VOLUMEUP)}), expire(700, {})}},
        // The same key pressed again: the toggle bit flips, so it is a new press even while the
        // first one is still held.
        Sequence{"ChangedToggleIsANewPress",
                 {code(0, kVolumeUpCode, false, {press(kVolumeUpCode, KEY_VOLUMEUP)}),
                  code(114, kVolumeUpCode, true,
                       {release(kVolumeUpCode, KEY_VOLUMEUP), press(kVolumeUpCode, KEY_VOLUMEUP)}),
                  code(228, kVolumeUpCode, true, {repeat(kVolumeUpCode, KEY_VOLUMEUP)})}},
        // Another key's code while one is held (its toggle bit may happen to be the same).
        Sequence{
            "OtherCodeReleasesTheHeldKeyFirst",
            {code(0, kVolumeUpCode, true, {press(kVolumeUpCode, KEY_VOLUMEUP)}),
             code(114, kVolumeDownCode, true,
                  {release(kVolumeUpCode, KEY_VOLUMEUP), press(kVolumeDownCode, KEY_VOLUMEDOWN)}),
             expire(314, {release(kVolumeDownCode, KEY_VOLUMEDOWN)})}},
        // The release timer ran late: a code after the gap is a new press, not a repeat of the
        // key that should have gone up already.
        Sequence{"CodeAfterTheGapIsANewPressEvenBeforeTheTimer",
                 {code(0, kVolumeUpCode, true, {press(kVolumeUpCode, KEY_VOLUMEUP)}),
                  code(250, kVolumeUpCode, true,
                       {release(kVolumeUpCode, KEY_VOLUMEUP), press(kVolumeUpCode, KEY_VOLUMEUP)}),
                  expire(449, {})}},
        // The panel goes away with a key down: it goes up at once, and nothing is left to
        // release; the same code afterwards is a new press.
        Sequence{"UnplugReleasesTheHeldKey",
                 {code(0, kVolumeDownCode, false, {press(kVolumeDownCode, KEY_VOLUMEDOWN)}),
                  unplug(50, {release(kVolumeDownCode, KEY_VOLUMEDOWN)}), expire(300, {}),
                  unplug(310, {}),
                  code(400, kVolumeDownCode, false, {press(kVolumeDownCode, KEY_VOLUMEDOWN)})}},
        // A code without a key: reported (its scancode), held and released like any other, so
        // that its repeats do not count as new presses; and it still releases a mapped key.
        Sequence{"UnmappedCodeIsHeldWithoutAKey",
                 {code(0, kVolumeUpCode, true, {press(kVolumeUpCode, KEY_VOLUMEUP)}),
                  code(114, kUnmappedCode, true,
                       {release(kVolumeUpCode, KEY_VOLUMEUP), press(kUnmappedCode, std::nullopt)}),
                  code(228, kUnmappedCode, true, {repeat(kUnmappedCode, std::nullopt)}),
                  expire(428, {release(kUnmappedCode, std::nullopt)})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyHoldDeadlineTest, FollowsTheLastCodeOfTheHeldKey) {
  KeyHold hold(kMap, 200ms);
  const KeyHold::Clock::time_point start{};
  EXPECT_EQ(hold.releaseDeadline(), std::nullopt);
  hold.received(kVolumeUpCode, true, start);
  EXPECT_EQ(hold.releaseDeadline(), start + 200ms);
  hold.received(kVolumeUpCode, true, start + 114ms);
  EXPECT_EQ(hold.releaseDeadline(), start + 314ms);
  hold.expire(start + 314ms);
  EXPECT_EQ(hold.releaseDeadline(), std::nullopt);
}

}  // namespace
