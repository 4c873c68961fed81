// One program's screen in the panel service: its model fed with the program's reports, and the
// whole pictures taken of it, at frame marks or where the reports pause.

#include "service/Screen.h"
#include "tests/service/ProgramReports.h"

#include "protocol/Reports.h"
#include "protocol/SessionSequences.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using service::Picture;
using service::Screen;

namespace {

using Collect = testsupport::ProgramReports::Collect;

protocol::PageFrame Pattern(std::uint8_t seed) {
  protocol::PageFrame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(seed * i);
  return frame;
}

class ScreenTest : public ::testing::Test {
 protected:
  // The reports, one every Gap from At; returns the time of the last.
  Screen::Clock::time_point feed(const std::vector<protocol::Report>& reports,
                                 Screen::Clock::time_point at, Screen::Clock::duration gap = 0ms) {
    Screen::Clock::time_point last = at;
    for (const protocol::Report& report : reports) {
      TheScreen.takeReport(report, at);
      last = at;
      at += gap;
    }
    return last;
  }

  const Screen::Clock::time_point T0 = Screen::Clock::time_point{} + 1000h;
  testsupport::ProgramReports Drawer;
  Screen TheScreen{{4711, 1000, "alice", "clock"}};
};

}  // namespace

TEST_F(ScreenTest, AProgramThatMarksFramesShowsWholePicturesOnly) {
  const protocol::PageFrame a = Pattern(3), b = Pattern(5);
  feed(Drawer.attach(a), T0);
  TheScreen.takeFrameEnd();
  EXPECT_EQ(TheScreen.picture().glass, a);
  const std::vector<protocol::Report> toB = Drawer.draw(b);
  ASSERT_GT(toB.size(), 4u);
  const std::vector<protocol::Report> half(toB.begin(), toB.begin() + toB.size() / 2);
  const auto last = feed(half, T0 + 1s);
  // However long it waits, half a picture is no picture.
  EXPECT_FALSE(TheScreen.settleDeadline());
  EXPECT_FALSE(TheScreen.settle(last + 1h));
  EXPECT_EQ(TheScreen.picture().glass, a);
  EXPECT_NE(TheScreen.model().glass(), a) << "the model itself follows every report";
  feed({toB.begin() + toB.size() / 2, toB.end()}, T0 + 2s);
  TheScreen.takeFrameEnd();
  EXPECT_EQ(TheScreen.picture().glass, b);
}

TEST_F(ScreenTest, AProgramThatMarksNothingShowsWhatItSentOnceItPauses) {
  const protocol::PageFrame a = Pattern(3), b = Pattern(7);
  const auto last = feed(Drawer.attach(a), T0);
  EXPECT_EQ(TheScreen.settleDeadline(), last + Screen::kPause);
  EXPECT_FALSE(TheScreen.settle(last + Screen::kPause - 1ms));
  EXPECT_TRUE(TheScreen.settle(last + Screen::kPause));
  EXPECT_EQ(TheScreen.picture().glass, a);
  EXPECT_FALSE(TheScreen.settleDeadline());
  // A hidden screen is not settled by anyone: the first report after a pause ends the picture.
  const std::vector<protocol::Report> toB = Drawer.draw(b);
  feed(toB, last + 1s);
  const std::vector<protocol::Report> back = Drawer.draw(a);
  TheScreen.takeReport(back.front(), last + 2s);
  EXPECT_EQ(TheScreen.picture().glass, b);
}

TEST_F(ScreenTest, AProgramThatNeverPausesIsStillSeen) {
  // Reports 1 ms apart, as the service settles the shown screen between them, for 60 pictures.
  std::vector<protocol::Report> reports = Drawer.attach(Pattern(1));
  for (std::uint8_t seed = 2; seed < 62; ++seed) {
    const std::vector<protocol::Report> next = Drawer.draw(Pattern(seed));
    reports.insert(reports.end(), next.begin(), next.end());
  }
  Screen::Clock::time_point at = T0;
  for (const protocol::Report& report : reports) {
    TheScreen.settle(at);
    TheScreen.takeReport(report, at);
    at += 1ms;
  }
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(at - T0);
  ASSERT_GT(span, 4 * Screen::kLongestPicture);
  EXPECT_GE(TheScreen.pictureCount(), static_cast<std::size_t>(span / Screen::kLongestPicture));
}

TEST_F(ScreenTest, WhatAProgramSwitchesStaysOnItsOwnModel) {
  const protocol::PageFrame a = Pattern(3);
  feed(Drawer.attach(a), T0);
  TheScreen.takeFrameEnd();
  EXPECT_TRUE(TheScreen.receiverOn());
  TheScreen.takeReport(protocol::rc5ModeReport(false), T0 + 1s);
  Collect off;
  std::uint8_t expander = Drawer.Expander;
  protocol::runSequence(protocol::kDisplayOffSequence, expander, &a, off);
  feed(off.reports, T0 + 1s);
  TheScreen.takeFrameEnd();
  EXPECT_FALSE(TheScreen.receiverOn());
  EXPECT_EQ(TheScreen.picture().glass, protocol::PageFrame{}) << "its glass is off";
  EXPECT_EQ(TheScreen.name(), "clock");
  TheScreen.setRequest({hid::socketpanel::ScreenPriority::Alert, 0, "doorbell"});
  EXPECT_EQ(TheScreen.name(), "doorbell");
}
