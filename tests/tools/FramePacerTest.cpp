// The pacing of velquon play on a clock the test drives: a wire that takes longer than the
// frames' times drops frames and keeps time; a fast one shows every frame at its time. Counted,
// not timed.

#include "tools/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using tool::FramePacer;
using tool::PacingClock;

// Time moves only when the player waits (to the time it waits for) or the wire works.
class DrivenClock : public PacingClock {
 public:
  Clock::time_point now() override { return Now; }
  bool waitUntil(Clock::time_point time) override {
    ++Waits;
    if (StopAtWait && Waits == StopAtWait) return false;
    if (time > Now) Now = time;
    return true;
  }

  Clock::time_point Now{};
  int Waits = 0;
  int StopAtWait = 0;  // the wait that a signal cuts short; 0 for none
};

struct Played {
  std::vector<int> shown;  // the frames shown, by index
  PacingClock::Clock::duration took;
  int dropped;
};

// Ten frames of 40 ms; the wire takes WireTime for each frame shown.
Played play(DrivenClock& clock, PacingClock::Clock::duration wireTime) {
  FramePacer pacer(clock);
  const auto start = clock.Now;
  Played played;
  for (int frame = 0; frame < 10; ++frame) {
    if (!pacer.admit(40)) continue;
    played.shown.push_back(frame);
    clock.Now += wireTime;
  }
  pacer.finish();
  played.took = clock.Now - start;
  played.dropped = pacer.dropped();
  EXPECT_EQ(pacer.shown(), static_cast<int>(played.shown.size()));
  return played;
}

TEST(FramePacer, AFastWireShowsEveryFrameAtItsTime) {
  DrivenClock clock;
  const Played played = play(clock, 5ms);
  EXPECT_EQ(played.shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(played.dropped, 0);
  EXPECT_EQ(played.took, 400ms) << "ten frames of 40 ms";
}

TEST(FramePacer, ASlowWireDropsFramesAndKeepsTime) {
  // 100 ms a frame on the wire: frame 0 takes it to 100 ms, past frame 1's time (40 to 80) and
  // within frame 2's (80 to 120), which is shown and takes it to 200; frames 3 and 4 (120 to
  // 200) are past; frame 5 (200 to 240) goes to 300, 7 (280 to 320) to 400, and 8 and 9 end by
  // then.
  DrivenClock clock;
  const Played played = play(clock, 100ms);
  EXPECT_EQ(played.shown, (std::vector<int>{0, 2, 5, 7}));
  EXPECT_EQ(played.dropped, 6);
  EXPECT_EQ(played.took, 400ms) << "the playing ends on time, not behind";
}

TEST(FramePacer, AWireJustSlowerThanTheFramesDropsSome) {
  // 50 ms a frame for frames of 40: every fifth frame's time has passed when its turn comes.
  DrivenClock clock;
  const Played played = play(clock, 50ms);
  EXPECT_EQ(played.shown, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
  EXPECT_EQ(played.dropped, 2);
  EXPECT_EQ(played.took, 400ms);
}

TEST(FramePacer, ASignalStopsThePlaying) {
  DrivenClock clock;
  clock.StopAtWait = 3;  // the wait for frame 2
  FramePacer pacer(clock);
  EXPECT_TRUE(pacer.admit(40));
  EXPECT_TRUE(pacer.admit(40));
  EXPECT_FALSE(pacer.admit(40));
  EXPECT_TRUE(pacer.stopped());
  EXPECT_FALSE(pacer.admit(40)) << "stopped for good";
  EXPECT_EQ(pacer.shown(), 2);
  EXPECT_EQ(pacer.dropped(), 0);
  EXPECT_FALSE(pacer.finish());
}

}  // namespace
