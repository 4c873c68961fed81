// A program's screen on a shared panel, as the panel core and the socket backend tell it: the
// screen's settings at every attach, a mark after each picture, the ask to be shown now, and the
// panel's notices of the screen shown and hidden; none of the screen messages to a panel of the
// first protocol version. The panel is a socket panel in this process that keeps every frame.

#include "backends/socket/SocketHidBackend.h"
#include "core/PanelSession.h"
#include "core/ScreenSettings.h"
#include "emulator/PanelModel.h"
#include "protocol/PageFrame.h"
#include "socket/SocketFraming.h"
#include "tests/support/ScreenPanel.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using core::PanelSession;
using core::RemoteEvent;
using hid::ScreenPriority;
using hid::ScreenSettings;
using hid::socketpanel::Frame;
using hid::socketpanel::FrameKind;
using testsupport::ScreenPanel;
using testsupport::WaitFor;
using namespace std::chrono_literals;

int Count(const std::vector<Frame>& frames, FrameKind kind) {
  return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                        [&](const Frame& frame) { return frame.kind == kind; }));
}

// The frames' kinds as letters ("SRRRE"), a run of reports as one R.
std::string Kinds(const std::vector<Frame>& frames, std::size_t from = 0) {
  std::string kinds;
  for (std::size_t at = from; at < frames.size(); ++at) {
    const char kind = static_cast<char>(frames[at].kind);
    if (kind == 'R' && !kinds.empty() && kinds.back() == 'R') continue;
    kinds += kind;
  }
  return kinds;
}

ScreenSettings Told(const Frame& frame) {
  const auto request = hid::socketpanel::decodeScreen(frame);
  EXPECT_TRUE(request) << "not a screen frame: " << static_cast<char>(frame.kind);
  if (!request) return {};
  return {static_cast<ScreenPriority>(request->priority), request->durationMs, request->name};
}

protocol::PageFrame Picture(int seed) {
  protocol::PageFrame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * seed);
  return frame;
}

class PanelScreenTest : public ::testing::Test {
 protected:
  std::unique_ptr<PanelSession> Session() {
    PanelSession::Options options;
    // No key goes up by itself: a release comes only when the panel goes.
    options.releaseGap = 1h;
    options.trace = [this](bool output, const std::uint8_t*, std::size_t, bool) {
      if (output) ++Written;
    };
    return std::make_unique<PanelSession>(Backend, std::move(options));
  }
  void Press(ScreenPanel& panel, int address, int command) {
    const auto report = emulator::rc5InputReport(address, command, false);
    ASSERT_TRUE(
        panel.send(hid::socketpanel::encodeFrame(FrameKind::Report, report.data(), report.size())));
  }

  testsupport::PanelDirectory Directory;
  std::shared_ptr<hid::SocketHidBackend> Backend =
      std::make_shared<hid::SocketHidBackend>(Directory.path());
  std::atomic<int> Written{0};  // output reports the session wrote
};

TEST_F(PanelScreenTest, TheScreenIsToldAtEveryAttachAndEachPictureEndsWithAMark) {
  ScreenPanel panel(Directory.path(), hid::socketpanel::kScreenMessagesVersion, true);
  auto session = Session();
  const ScreenSettings doorbell{ScreenPriority::Alert, 3000, "doorbell"};
  session->setScreen(doorbell);
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  ASSERT_TRUE(WaitFor([&] { return Count(panel.framesOf(0), FrameKind::FrameEnd) == 1; }));
  std::vector<Frame> frames = panel.framesOf(0);
  EXPECT_EQ(Kinds(frames), "SRE") << "the screen before the attach picture, a mark after it";
  EXPECT_EQ(Told(frames[0]), doorbell);

  session->show(Picture(3));
  ASSERT_TRUE(WaitFor([&] { return Count(panel.framesOf(0), FrameKind::FrameEnd) == 2; }));
  session->show(Picture(3));  // nothing changes: no reports, no mark
  session->setLeds(0x05);
  ASSERT_TRUE(WaitFor([&] { return Count(panel.framesOf(0), FrameKind::FrameEnd) == 3; }));
  session->setScreen(doorbell);  // the same: nothing told
  const ScreenSettings clock{ScreenPriority::Info, 0, "clock"};
  session->setScreen(clock);
  EXPECT_TRUE(session->requestShow());
  ASSERT_TRUE(WaitFor([&] { return Count(panel.framesOf(0), FrameKind::ShowNow) == 1; }));
  frames = panel.framesOf(0);
  EXPECT_EQ(Kinds(frames), "SRERERESF");
  EXPECT_EQ(Told(frames[frames.size() - 2]), clock);
  EXPECT_EQ(Count(frames, FrameKind::Report), Written.load()) << "every report framed once";

  // The panel goes (a service that restarts) and comes back: the screen is told again first.
  // Its welcome comes after the short wait of a program that tries a panel again, so the program
  // takes it in the background.
  panel.delayWelcome(100);
  panel.drop();
  ASSERT_TRUE(WaitFor([&] { return Count(panel.framesOf(1), FrameKind::FrameEnd) == 1; }));
  frames = panel.framesOf(1);
  EXPECT_EQ(Kinds(frames), "SRE");
  EXPECT_EQ(Told(frames[0]), clock);
  EXPECT_EQ(session->screen(), clock);
}

TEST_F(PanelScreenTest, APanelOfTheFirstVersionGetsReportsOnly) {
  ScreenPanel panel(Directory.path(), 1, std::nullopt);
  auto session = Session();
  session->setScreen({ScreenPriority::Alert, 3000, "doorbell"});
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  ASSERT_TRUE(WaitFor([&] { return session->attached(); }));
  session->show(Picture(5));
  EXPECT_TRUE(session->requestShow()) << "a panel without screens shows the program anyway";
  session->setScreen({ScreenPriority::Background, 0, "later"});
  session->setLeds(0x1F);
  // Every report written has come: anything else sent would have come before the last of them.
  ASSERT_TRUE(WaitFor([&] { return static_cast<int>(panel.frames().size()) >= Written.load(); }));
  const std::vector<Frame> frames = panel.framesOf(0);
  EXPECT_EQ(Kinds(frames), "R");
  EXPECT_EQ(static_cast<int>(frames.size()), Written.load());
  EXPECT_FALSE(panel.cutOff());
  EXPECT_TRUE(session->attached());
}

TEST_F(PanelScreenTest, ShownAndHiddenAreEventsBesideTheKeysOnlyWhenAskedFor) {
  ScreenPanel panel(Directory.path(), hid::socketpanel::kScreenMessagesVersion, true);
  {
    auto session = Session();
    std::string error;
    ASSERT_TRUE(session->open(error)) << error;
    ASSERT_TRUE(WaitFor([&] { return session->attached() && panel.connected(); }));
    Press(panel, 5, 20);
    const auto event = session->nextEvent(30s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->screen, RemoteEvent::Screen::None) << "the welcome's notice is no event";
    EXPECT_EQ(event->code, (protocol::Rc5Code{5, 20, false}));
  }
  ASSERT_TRUE(WaitFor([&] { return panel.connections() == 1 && !panel.connected(); }));

  auto session = Session();
  session->setScreenEvents(true);
  std::string error;
  ASSERT_TRUE(session->open(error)) << error;
  ASSERT_TRUE(WaitFor([&] { return session->attached() && panel.connected(); }));
  ASSERT_TRUE(panel.send(hid::socketpanel::encodeVisibility(false)));
  Press(panel, 0, 12);
  ASSERT_TRUE(panel.send(hid::socketpanel::encodeVisibility(true)));
  std::vector<std::string> seen;
  const auto next = [&] {
    const auto event = session->nextEvent(30s);
    if (!event) return std::string("nothing");
    switch (event->screen) {
      case RemoteEvent::Screen::Shown:
        return std::string("shown");
      case RemoteEvent::Screen::Hidden:
        return std::string("hidden");
      case RemoteEvent::Screen::None:
        break;
    }
    return std::string(event->kind == protocol::PressKind::Press ? "press " : "release ") +
           std::to_string(event->code.command);
  };
  for (int i = 0; i < 4; ++i) seen.push_back(next());
  EXPECT_EQ(seen, (std::vector<std::string>{"shown", "hidden", "press 12", "shown"}));
  // The panel goes while the screen is shown: the key goes up and the screen is hidden.
  panel.drop();
  EXPECT_EQ(next(), "release 12");
  EXPECT_EQ(next(), "hidden");
}

TEST_F(PanelScreenTest, NoticesAreTakenOnceKeptBoundedAndAMalformedOneEndsTheConnection) {
  ScreenPanel panel(Directory.path(), hid::socketpanel::kScreenMessagesVersion, std::nullopt);
  const std::vector<hid::InterfaceInfo> listed = Backend->enumerate();
  ASSERT_EQ(listed.size(), 1u);
  std::string error;
  std::unique_ptr<hid::Connection> connection = Backend->open(listed[0], error);
  ASSERT_TRUE(connection) << error;
  ASSERT_TRUE(WaitFor([&] { return panel.connected(); }));
  const std::uint8_t shown = 1, neither = 2;
  ASSERT_TRUE(panel.send(hid::socketpanel::encodeFrame(FrameKind::Visibility, &shown, 1)));
  std::uint8_t buffer[8];
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 30000), 0) << "a notice is no report";
  EXPECT_EQ(connection->takeShownChanges(), std::vector<bool>{true});
  EXPECT_TRUE(connection->takeShownChanges().empty()) << "each notice is taken once";
  // A reader that never takes them (the component) keeps only the last ones.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(panel.send(hid::socketpanel::encodeVisibility(i % 2 == 0)));
    ASSERT_EQ(connection->read(buffer, sizeof buffer, 30000), 0);
  }
  const std::vector<bool> kept = connection->takeShownChanges();
  EXPECT_LE(kept.size(), 16u);
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(kept.back()) << "the last notice (99: hidden) is kept";
  ASSERT_TRUE(panel.send(hid::socketpanel::encodeFrame(FrameKind::Visibility, &neither, 1)));
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 30000), -1);
  EXPECT_TRUE(connection->broken());
}

TEST(ScreenSettings, PrioritiesByNameAndWhatCannotBeTold) {
  EXPECT_EQ(core::parseScreenPriority("Alert"), ScreenPriority::Alert);
  EXPECT_EQ(core::parseScreenPriority("background"), ScreenPriority::Background);
  EXPECT_FALSE(core::parseScreenPriority("urgent"));
  EXPECT_STREQ(core::screenPriorityName(ScreenPriority::Foreground), "foreground");
  struct Case {
    ScreenSettings settings;
    bool fine;
  };
  const Case cases[] = {
      {{ScreenPriority::Info, 0, ""}, true},
      {{ScreenPriority::Alert, 0xFFFFFFFF, "Türklingel"}, true},
      {{ScreenPriority::Info, 0, std::string(200, 'x')}, true},  // cut to fit
      {{ScreenPriority::Info, 0, "\xFF\xFE"}, false},
      {{ScreenPriority::Info, 0, "ab\xC3"}, false},  // a character cut short
      {{static_cast<ScreenPriority>(4), 0, "x"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::screenSettingsProblem(c.settings).empty(), c.fine) << c.settings.name;
}

}  // namespace
