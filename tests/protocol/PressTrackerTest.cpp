// The remote's presses, holds and releases from the codes a panel reports.

#include "protocol/PressTracker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using protocol::PressKind;
using protocol::PressTracker;
using protocol::Rc5Code;
using Clock = PressTracker::Clock;
using std::chrono::milliseconds;

// Joins the events in their order as kind:address/command, one space between them, so a test
// compares order as well as content. A set toggle adds a "t", and no events give an empty string.
std::string Text(const protocol::PressEvents& events) {
  std::string text;
  for (const protocol::PressEvent& event : events) {
    if (!text.empty()) text += ' ';
    text += event.kind == PressKind::Press  ? "press"
            : event.kind == PressKind::Hold ? "hold"
                                            : "release";
    text.append(":")
        .append(std::to_string(event.code.address))
        .append("/")
        .append(std::to_string(event.code.command))
        .append(event.code.toggle ? "t" : "");
  }
  return text;
}

// atMs counts from the start of the test, not from the row before.
struct Step {
  const char* what;
  int atMs;
  int address;  // -1: no code, look at the clock (expire)
  int command;
  bool toggle;
  const char* events;
};

TEST(PressTrackerTest, CodesBecomePressesHoldsAndReleases) {
  // The rows share one tracker, so each depends on those before it. They pin the default gap to
  // 200 ms: the code at 228 is still held at 427 (199 ms later), while the one at 650 is released
  // at 850.
  const Step steps[] = {
      {"a first code is a press", 0, 0, 20, false, "press:0/20"},
      {"its repeat holds it", 114, 0, 20, false, "hold:0/20"},
      {"and again", 228, 0, 20, false, "hold:0/20"},
      {"not yet up within the gap", 427, -1, 0, false, ""},
      {"the same key pressed anew flips the toggle", 430, 0, 20, true, "release:0/20 press:0/20t"},
      {"another key with the same toggle", 540, 0, 21, true, "release:0/20t press:0/21t"},
      {"another remote's key", 650, 5, 21, true, "release:0/21t press:5/21t"},
      {"up once its codes stop for the gap", 850, -1, 0, false, "release:5/21t"},
      {"nothing held: nothing to release", 2000, -1, 0, false, ""},
      {"after a release the same code is a press again", 2100, 5, 21, true, "press:5/21t"},
      {"a code after a lost one (gap passed) ends the press and starts one", 2400, 5, 21, true,
       "release:5/21t press:5/21t"},
  };
  PressTracker tracker;
  // Times are computed and passed in, so the test never sleeps.
  const Clock::time_point start{};
  for (const Step& step : steps) {
    const Clock::time_point now = start + milliseconds(step.atMs);
    // In the row at 2400 no expire came in between, so received itself must return the overdue
    // release before the new press.
    const protocol::PressEvents events =
        step.address < 0 ? tracker.expire(now)
                         : tracker.received(Rc5Code{static_cast<std::uint8_t>(step.address),
                                                    static_cast<std::uint8_t>(step.command),
                                                    step.toggle},
                                            now);
    EXPECT_EQ(Text(events), step.events) << step.what;
  }
}

TEST(PressTrackerTest, TheDeadlineFollowsTheLastCodeAndReleaseAllEndsTheHold) {
  // With a gap of 150 ms, the second code at 100 moves the deadline from 150 to 250.
  PressTracker tracker(milliseconds(150));
  const Clock::time_point start{};
  EXPECT_FALSE(tracker.releaseDeadline());
  tracker.received({0, 12, false}, start);
  tracker.received({0, 12, false}, start + milliseconds(100));
  ASSERT_TRUE(tracker.releaseDeadline());
  EXPECT_EQ(*tracker.releaseDeadline(), start + milliseconds(250));
  // One millisecond early must release nothing, which leaves the key held for releaseAll to end.
  EXPECT_EQ(Text(tracker.expire(start + milliseconds(249))), "");
  EXPECT_EQ(Text(tracker.releaseAll()), "release:0/12");
  EXPECT_FALSE(tracker.held());
  // A second call finds nothing held, so no release is reported twice.
  EXPECT_EQ(Text(tracker.releaseAll()), "");
}

}  // namespace
