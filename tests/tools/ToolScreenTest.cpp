// velquon's screen on a shared panel: --priority and --name told to the panel before the
// component's first report, and --for ending show, led and run after their time with status 0.
// The panel is a socket panel of protocol version 2 in the test's process (as the panel service
// is one) in the runtime directory that the tool looks in.

#include "socket/SocketFraming.h"
#include "tests/support/ScreenPanel.h"
#include "tests/tools/ToolRunner.h"

#include <QElapsedTimer>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

using hid::socketpanel::FrameKind;
using hid::socketpanel::ScreenPriority;
using hid::socketpanel::ScreenRequest;
using tooltest::CaseName;
using tooltest::Picture;
using tooltest::ToolResult;
using tooltest::ToolTest;

class ToolScreenTest : public ToolTest {
 protected:
  void SetUp() override {
    const std::string directory = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/velquon";
    ASSERT_TRUE(::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST);
    Panel.emplace(directory, hid::socketpanel::kScreenMessagesVersion, true);
    ASSERT_TRUE(Picture(128, 64, {{3, 4}}).save(Path("dot.pbm")));
  }
  // The kinds of the frames the tool sent, a run of reports as one R.
  std::string Kinds() const {
    std::string kinds;
    for (const auto& frame : Panel->framesOf(0)) {
      const char kind = static_cast<char>(frame.kind);
      if (kind != 'R' || kinds.empty() || kinds.back() != 'R') kinds += kind;
    }
    return kinds;
  }
  std::optional<testsupport::ScreenPanel> Panel;
};

TEST_F(ToolScreenTest, APriorityIsToldFirstAndTheCommandEndsAfterItsTime) {
  QElapsedTimer timer;
  timer.start();
  const ToolResult result =
      Run({"show", "--priority", "alert", "--name", "doorbell", "--for", "0.5", "dot.pbm"});
  EXPECT_GE(timer.elapsed(), 500);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_FALSE(result.Err.contains("interrupted")) << result.Err;
  const auto frames = Panel->framesOf(0);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(Kinds(), "SR") << "the screen, then the component's reports, which mark nothing";
  EXPECT_EQ(hid::socketpanel::decodeScreen(frames[0]),
            (ScreenRequest{ScreenPriority::Alert, 500, "doorbell"}))
      << "an alert lasts as long as the command";
}

TEST_F(ToolScreenTest, LedAndRunEndAfterTheirTimeAndTellAScreenOnlyWhenAsked) {
  const ToolResult led = Run({"led", "2", "on", "--for", "0.2"});
  EXPECT_EQ(led.ExitCode, 0) << led.Err;
  EXPECT_EQ(Kinds(), "R") << "--for alone tells no screen";

  // A script that waits longer than its time: the time ends it.
  WriteFile("long.txt", "led 1 on\nwait 600000\n");
  const ToolResult run = Run({"run", "--priority", "background", "--for", "0.3", "long.txt"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const auto frames = Panel->framesOf(1);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(hid::socketpanel::decodeScreen(frames[0]),
            (ScreenRequest{ScreenPriority::Background, 300, ""}));
}

struct BadScreenOption {
  const char* Name;
  QStringList Arguments;
  QString Error;
};
void PrintTo(const BadScreenOption& c, std::ostream* os) {
  *os << c.Name;
}

class BadScreenOptionTest : public ToolTest,
                            public ::testing::WithParamInterface<BadScreenOption> {};

TEST_P(BadScreenOptionTest, IsRefusedWithTheReasonAndStatus2) {
  const ToolResult result = Run(GetParam().Arguments);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_TRUE(result.Err.startsWith("velquon: " + GetParam().Error + "\n")) << result.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadScreenOptionTest,
    ::testing::Values(
        BadScreenOption{"UnknownPriority",
                        {"show", "--priority", "urgent", "a.png"},
                        "unknown priority \"urgent\" (background, info, foreground or alert)"},
        BadScreenOption{"NoTime",
                        {"led", "1", "on", "--for", "0"},
                        "--for takes a number of seconds above 0, not \"0\""},
        BadScreenOption{"NotATime",
                        {"run", "--for", "5s"},
                        "--for takes a number of seconds above 0, not \"5s\""},
        BadScreenOption{"ListenHasNoScreen",
                        {"listen", "--priority", "info"},
                        "--priority does not go with listen"}),
    CaseName);

}  // namespace
