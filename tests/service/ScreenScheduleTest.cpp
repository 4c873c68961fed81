// Which screen the panel service shows: priorities, turns, alerts, screens asked for and the keys,
// on a clock the test drives.

#include "service/ScreenSchedule.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using service::ScreenId;
using service::ScreenSchedule;
using Priority = ScreenSchedule::Priority;
using Reason = ScreenSchedule::Reason;
using Change = ScreenSchedule::Change;
using Changes = ScreenSchedule::Changes;

namespace service {
void PrintTo(const ScreenSchedule::Change& change, std::ostream* out) {
  *out << (change.shown ? std::to_string(*change.shown) : std::string("none")) << " ("
       << ScreenSchedule::describe(change.reason) << ")";
}
}  // namespace service

namespace {

class ScreenScheduleTest : public ::testing::Test {
 protected:
  ScreenSchedule::Clock::time_point at(ScreenSchedule::Clock::duration since) const {
    return T0 + since;
  }
  // Every shown screen up to At, in order.
  std::vector<std::optional<ScreenId>> shownUpTo(ScreenSchedule& schedule,
                                                 ScreenSchedule::Clock::duration since) {
    std::vector<std::optional<ScreenId>> shown;
    for (const Change& change : schedule.advance(at(since))) shown.push_back(change.shown);
    return shown;
  }

  const ScreenSchedule::Clock::time_point T0 = ScreenSchedule::Clock::time_point{} + 1000h;
  ScreenSchedule Schedule{{8s, 5s}};
};

}  // namespace

TEST_F(ScreenScheduleTest, TheHighestPriorityPresentIsShown) {
  EXPECT_EQ(Schedule.set(1, Priority::Background, 0s, at(0s)), Changes({{1, Reason::Came}}));
  EXPECT_EQ(Schedule.set(2, Priority::Info, 0s, at(0s)), Changes({{2, Reason::Came}}));
  EXPECT_EQ(Schedule.set(3, Priority::Foreground, 0s, at(1s)), Changes({{3, Reason::Came}}));
  EXPECT_TRUE(Schedule.set(4, Priority::Info, 0s, at(1s)).empty()) << "beneath the shown one";
  EXPECT_EQ(Schedule.set(3, Priority::Background, 0s, at(2s)), Changes({{2, Reason::Outranked}}));
  EXPECT_EQ(Schedule.remove(2, at(3s)), Changes({{4, Reason::Went}}));
  EXPECT_EQ(Schedule.remove(4, at(3s)), Changes({{1, Reason::Went}}));
  EXPECT_TRUE(Schedule.remove(3, at(3s)).empty());
  EXPECT_EQ(Schedule.remove(1, at(3s)), Changes({{std::nullopt, Reason::Went}}));
  EXPECT_FALSE(Schedule.nextDeadline());
}

TEST_F(ScreenScheduleTest, ScreensOfOnePriorityTakeTurns) {
  Schedule.set(1, Priority::Info, 0s, at(0s));
  Schedule.set(2, Priority::Info, 0s, at(0s));
  Schedule.set(3, Priority::Info, 0s, at(0s));
  Schedule.set(9, Priority::Background, 0s, at(0s));
  EXPECT_EQ(Schedule.shown(), 1u);
  EXPECT_EQ(Schedule.nextDeadline(), at(8s));
  EXPECT_TRUE(Schedule.advance(at(8s) - 1ms).empty());
  EXPECT_EQ(Schedule.advance(at(8s)), Changes({{2, Reason::Turn}}));
  // A clock that jumps: each turn that passed, in order, each at its time.
  EXPECT_EQ(shownUpTo(Schedule, 33s), (std::vector<std::optional<ScreenId>>{3, 1, 2}));
  EXPECT_EQ(Schedule.nextDeadline(), at(40s));
  // The shown screen goes: the next one starts a turn of its own.
  EXPECT_EQ(Schedule.remove(2, at(35s)), Changes({{3, Reason::Went}}));
  EXPECT_EQ(Schedule.nextDeadline(), at(43s));
}

TEST_F(ScreenScheduleTest, ATurnIsCountedFromWhenThereIsSomeoneToTakeTurnsWith) {
  Schedule.set(1, Priority::Info, 0s, at(0s));
  EXPECT_FALSE(Schedule.nextDeadline());
  EXPECT_TRUE(Schedule.advance(at(20s)).empty());
  EXPECT_TRUE(Schedule.set(2, Priority::Info, 0s, at(20s)).empty());
  EXPECT_EQ(Schedule.nextDeadline(), at(28s));
  EXPECT_EQ(Schedule.advance(at(28s)), Changes({{2, Reason::Turn}}));
}

TEST_F(ScreenScheduleTest, NoTurnsWithRotationOff) {
  ScreenSchedule still({0s, 5s});
  still.set(1, Priority::Info, 0s, at(0s));
  still.set(2, Priority::Info, 0s, at(0s));
  EXPECT_FALSE(still.nextDeadline());
  EXPECT_TRUE(still.advance(at(1h)).empty());
  EXPECT_EQ(still.shown(), 1u);
}

TEST_F(ScreenScheduleTest, AnAlertLastsItsTimeThenTheScreensBeneathComeBack) {
  Schedule.set(1, Priority::Info, 0s, at(0s));
  Schedule.set(2, Priority::Info, 0s, at(0s));
  EXPECT_EQ(Schedule.set(7, Priority::Alert, 3s, at(5s)), Changes({{7, Reason::AlertBegan}}));
  EXPECT_EQ(Schedule.nextDeadline(), at(8s));
  EXPECT_TRUE(Schedule.advance(at(8s) - 1ms).empty());
  EXPECT_EQ(Schedule.advance(at(8s)), Changes({{1, Reason::AlertEnded}}));
  EXPECT_TRUE(Schedule.contains(7)) << "a spent alert stays until its program goes";
  EXPECT_EQ(Schedule.advance(at(16s)), Changes({{2, Reason::Turn}}));
  // Asked again, the alert begins again, for the default time where it asks none.
  EXPECT_EQ(Schedule.set(7, Priority::Alert, 0s, at(20s)), Changes({{7, Reason::AlertBegan}}));
  EXPECT_EQ(Schedule.advance(at(25s)), Changes({{2, Reason::AlertEnded}}));
  // Alone, a spent alert is shown again rather than nothing.
  Schedule.remove(1, at(26s));
  EXPECT_EQ(Schedule.remove(2, at(26s)), Changes({{7, Reason::Went}}));
}

TEST_F(ScreenScheduleTest, TwoAlertsTakeTurnsAndEachEndsOnItsOwnTime) {
  Schedule.set(1, Priority::Info, 0s, at(0s));
  Schedule.set(7, Priority::Alert, 20s, at(0s));
  Schedule.set(8, Priority::Alert, 10s, at(1s));
  EXPECT_EQ(Schedule.shown(), 7u);
  // The turns are counted from when the second alert came.
  EXPECT_EQ(Schedule.advance(at(9s)), Changes({{8, Reason::Turn}}));
  EXPECT_EQ(Schedule.advance(at(11s)), Changes({{7, Reason::AlertEnded}}));
  EXPECT_EQ(Schedule.advance(at(20s)), Changes({{1, Reason::AlertEnded}}));
}

TEST_F(ScreenScheduleTest, AScreenAskedForIsShownForOneTurn) {
  Schedule.set(1, Priority::Background, 0s, at(0s));
  Schedule.set(2, Priority::Info, 0s, at(0s));
  EXPECT_EQ(Schedule.showNow(1, at(1s)), Changes({{1, Reason::Asked}}));
  EXPECT_EQ(Schedule.advance(at(9s)), Changes({{2, Reason::AskedEnded}}));
  EXPECT_TRUE(Schedule.showNow(42, at(10s)).empty()) << "no such screen";
  // An alert takes over from a screen asked for, and what comes back is the order of priorities.
  Schedule.showNow(1, at(10s));
  EXPECT_EQ(Schedule.set(7, Priority::Alert, 2s, at(11s)), Changes({{7, Reason::AlertBegan}}));
  EXPECT_EQ(Schedule.advance(at(13s)), Changes({{2, Reason::AlertEnded}}));
}

TEST_F(ScreenScheduleTest, TheKeysStepThroughAllScreensHighestFirst) {
  Schedule.set(1, Priority::Background, 0s, at(0s));
  Schedule.set(2, Priority::Info, 0s, at(0s));
  Schedule.set(3, Priority::Info, 0s, at(0s));
  ASSERT_EQ(Schedule.shown(), 2u);
  EXPECT_EQ(Schedule.next(at(1s)), Changes({{3, Reason::NextKey}}));
  EXPECT_EQ(Schedule.next(at(2s)), Changes({{1, Reason::NextKey}}));
  EXPECT_EQ(Schedule.next(at(3s)), Changes({{2, Reason::NextKey}}));
  EXPECT_EQ(Schedule.previous(at(4s)), Changes({{1, Reason::PreviousKey}}));
  // The key's choice holds one turn; then the screens of the highest priority go on.
  EXPECT_EQ(Schedule.advance(at(12s)), Changes({{2, Reason::AskedEnded}}));
  ScreenSchedule lone({8s, 5s});
  EXPECT_TRUE(lone.next(at(0s)).empty());
  lone.set(1, Priority::Info, 0s, at(0s));
  EXPECT_TRUE(lone.next(at(0s)).empty()) << "one screen: nothing to step to";
}
