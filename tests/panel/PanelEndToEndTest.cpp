// velquon-panel, velquon-demo and velquon run as the programs they are, on the offscreen platform,
// each test with a runtime directory of its own: the demo finds the panel without being told,
// follows its remote control, shows the same frame on its surface as the panel on its glass,
// attaches a panel that quits and comes back and gives it its picture again, as the tool gives it
// its picture or LED; and the panel refuses peers that it must not serve.

#include "socket/SocketFraming.h"
#include "tests/support/DrivenProgram.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/Waiting.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// A safety net: the programs run sanitized, beside other tests and on a machine that may be busy
// with other work; a step takes a few seconds at most there.
constexpr int kTimeoutMs = 60000;
constexpr char kCaption[] = "Velquon+IR Demo";

// One of the programs, driven and observed through its standard input and output.
class Program : public testsupport::DrivenProgram {
 public:
  Program(const QString& path, QStringList arguments, const QProcessEnvironment& environment)
      : DrivenProgram(path, arguments, environment, kTimeoutMs) {}
};

// Waits until the condition holds or the time is up; each look asks the programs again.
bool Eventually(const std::function<bool()>& condition) {
  return testsupport::WaitFor(condition, kTimeoutMs, 50);
}

std::string After(const std::string& line, const std::string& prefix) {
  return line.size() > prefix.size() ? line.substr(prefix.size()) : std::string();
}

// "status connected=1 rc5=1 pid=N path=P" -> P
std::string PathOf(const std::string& status) {
  const std::size_t at = status.find(" path=");
  return at == std::string::npos ? std::string() : status.substr(at + 6);
}

class PanelEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEnvironment = QProcessEnvironment::systemEnvironment();
    FEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    FEnvironment.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime.path()));
    FEnvironment.remove("QT_QPA_GENERIC_PLUGINS");
  }

  // Another: beside a panel that runs already.
  std::unique_ptr<Program> StartPanel(bool another = false) {
    QStringList arguments = {"--test-control"};
    if (another) arguments.append("--another");
    auto panel = std::make_unique<Program>(VELQUON_PANEL, arguments, FEnvironment);
    // Offered once it answers: the socket is there before the window takes commands.
    EXPECT_NE(PathOf(panel->ask("status", "status")), "") << panel->log();
    return panel;
  }
  std::unique_ptr<Program> StartDemo() {
    QProcessEnvironment environment = FEnvironment;
    environment.insert("QT_PLUGIN_PATH", DEMO_PROBE_PLUGIN_PATH);
    environment.insert("QT_QPA_GENERIC_PLUGINS", "velquondemoprobe");
    return std::make_unique<Program>(VELQUON_DEMO, QStringList{}, environment);
  }

  static std::string Glass(Program& panel) { return After(panel.ask("glass", "glass "), "glass "); }
  static std::string Surface(Program& demo) {
    return After(demo.ask("surface", "surface "), "surface ");
  }
  static std::string Caption(Program& demo) {
    return After(demo.ask("caption", "caption "), "caption ");
  }
  // Waits until the panel's glass shows what the demo's surface holds; returns the picture.
  static std::string SameFrame(Program& panel, Program& demo) {
    std::string picture;
    Eventually([&] {
      picture = Surface(demo);
      return !picture.empty() && Glass(panel) == picture;
    });
    return picture;
  }
  // Waits until the panel's LEDs read as expected ("leds 00010": LED 4 lit); returns what they
  // read last. The demo's writes reach the panel on its socket, its answers come on its standard
  // output: one read right after the demo has acted can come before the panel took the write.
  static std::string LedsBecome(Program& panel, const std::string& expected) {
    std::string leds;
    Eventually([&] {
      leds = panel.ask("leds", "leds ");
      return leds == expected;
    });
    return leds;
  }
  // Waits until the panel's glass is white (all dots off); returns the glass read last.
  static std::string WhiteGlass(Program& panel) {
    std::string glass;
    Eventually([&] {
      glass = Glass(panel);
      return !glass.empty() && glass == std::string(glass.size(), '0');
    });
    return glass;
  }
  // Taps the key and waits until the demo has shown it in its caption.
  static void Tap(Program& panel, Program& demo, int command) {
    panel.discard("sent ");
    const std::string sent = panel.ask("tap " + std::to_string(command), "sent ");
    EXPECT_EQ(sent.substr(0, sent.find(' ', 5)), "sent " + std::to_string(command)) << panel.log();
    EXPECT_EQ(sent.back(), '1') << "the code went to the demo: " << sent;
    EXPECT_TRUE(Eventually([&] {
      return Caption(demo) == std::string(kCaption) + " - RemoteKey:" + std::to_string(command);
    })) << Caption(demo);
  }

  testsupport::PrivateDirectory Runtime;
  QProcessEnvironment FEnvironment;
};

TEST_F(PanelEndToEndTest, TheDemoFindsThePanelFollowsItsRemoteAndShowsTheSameFrame) {
  auto panel = StartPanel();
  auto demo = StartDemo();
  ASSERT_EQ(panel->next("connected"), "connected " + std::to_string(demo->pid())) << panel->log();
  EXPECT_TRUE(Eventually([&] {
    return panel->ask("status", "status").find("rc5=1") != std::string::npos;
  })) << "the demo switched the receiver on";
  const std::string menu = SameFrame(*panel, *demo);
  ASSERT_FALSE(menu.empty());
  EXPECT_NE(menu, std::string(menu.size(), '0')) << "the menu is drawn";
  EXPECT_EQ(Caption(*demo), kCaption) << "no key yet";

  Tap(*panel, *demo, 23);
  const std::string right = SameFrame(*panel, *demo);
  EXPECT_NE(right, menu) << "the selection moved, on both windows";
  EXPECT_EQ(LedsBecome(*panel, "leds 00010"), "leds 00010") << "LED 4 shows the toggle bit, 1";
  Tap(*panel, *demo, 21);
  const std::string down = SameFrame(*panel, *demo);
  EXPECT_NE(down, right);
  EXPECT_EQ(LedsBecome(*panel, "leds 00000"), "leds 00000") << "toggle 0";

  // A held key repeats with the same toggle bit; the demo takes it once. Back up once, and the
  // picture is the one before the held key.
  Tap(*panel, *demo, 20);
  EXPECT_EQ(SameFrame(*panel, *demo), right);
  panel->send("press 23");
  int repeats = 0;
  std::string first = panel->next("sent 23 ");
  for (std::string line; repeats < 3 && !(line = panel->next("sent 23 ")).empty(); ++repeats)
    EXPECT_EQ(line, first) << "a repeat carries the same toggle bit";
  panel->send("release");
  EXPECT_EQ(repeats, 3);
  EXPECT_FALSE(SameFrame(*panel, *demo).empty());
  Tap(*panel, *demo, 22);
  EXPECT_EQ(SameFrame(*panel, *demo), right) << "the held key moved the selection by one";

  // The keyboard: its own autorepeat is no new press.
  panel->discard("sent ");
  panel->send("key 5 down");
  const std::string pressed = panel->next("sent 5 ");
  ASSERT_FALSE(pressed.empty()) << panel->log();
  panel->send("key 5 repeat");
  panel->send("key 5 repeat");
  panel->send("key 5 up");
  panel->send("tap 9");
  for (std::string line; !(line = panel->next("sent ")).empty() && line.rfind("sent 9 ", 0) != 0;)
    EXPECT_EQ(line, pressed) << "autorepeat neither flips the toggle bit nor sends another key";
  EXPECT_TRUE(
      Eventually([&] { return Caption(*demo) == std::string(kCaption) + " - RemoteKey:9"; }));
}

TEST_F(PanelEndToEndTest, APanelThatQuitsAndComesBackIsAttachedAgain) {
  auto panel = StartPanel();
  auto demo = StartDemo();
  ASSERT_FALSE(panel->next("connected").empty()) << panel->log();
  const std::string menu = SameFrame(*panel, *demo);
  const std::string firstPath = PathOf(panel->ask("status", "status"));
  panel->send("quit");
  ASSERT_TRUE(panel->waitForExit());
  struct stat gone {};
  EXPECT_NE(::lstat(firstPath.c_str(), &gone), 0) << "the socket went with the panel";

  panel = StartPanel();
  EXPECT_NE(PathOf(panel->ask("status", "status")), firstPath) << "a new interface";
  ASSERT_EQ(panel->next("connected"), "connected " + std::to_string(demo->pid()))
      << "the demo attaches the panel that came back: " << panel->log();
  EXPECT_TRUE(Eventually(
      [&] { return panel->ask("status", "status").find("rc5=1") != std::string::npos; }));
  // The panel that came back is given the demo's picture, and then follows it.
  EXPECT_TRUE(Eventually([&] { return Glass(*panel) == menu; })) << "the picture from before";
  Tap(*panel, *demo, 23);
  const std::string after = Surface(*demo);
  EXPECT_NE(after, menu);
  EXPECT_TRUE(Eventually([&] { return Glass(*panel) == after; })) << "the next frame";
}

// A velquon command that keeps running, and what the panel shows of it.
struct ToolCase {
  const char* Name;
  QStringList Arguments;  // "PICTURE" stands for the test's picture file
  std::string Query;      // the panel's test-control command that reads the state
  std::string Answer;     // its answer; empty for the picture's glass
};

void PrintTo(const ToolCase& c, std::ostream* out) {
  *out << c.Name;
}

class ToolOnPanelTest : public PanelEndToEndTest, public ::testing::WithParamInterface<ToolCase> {
 protected:
  // A 128x64 picture with shapes in both halves, saved as PNG; Glass gets the panel's test-control
  // answer for it.
  QString WritePicture(std::string& glass) {
    QImage picture(128, 64, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(3, 5, 70, 20, Qt::black);
    painter.fillRect(100, 40, 9, 9, Qt::black);
    painter.end();
    const QString path = QString::fromStdString(Runtime.path()) + "/picture.png";
    EXPECT_TRUE(picture.save(path));
    QByteArray bits;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; x += 8) {
        char byte = 0;
        for (int bit = 0; bit < 8; ++bit)
          if ((picture.pixel(x + bit, y) & 0xFFFFFF) == 0) byte |= static_cast<char>(0x80 >> bit);
        bits.append(byte);
      }
    glass = bits.toHex().toStdString();
    return path;
  }
};

// The tool's picture or LED is on the panel, and again on the panel when it quits and comes back.
TEST_P(ToolOnPanelTest, ItsEffectIsBackWhenThePanelComesBack) {
  const ToolCase& c = GetParam();
  std::string pictureGlass;
  const QString picture = WritePicture(pictureGlass);
  const std::string expected = c.Answer.empty() ? pictureGlass : c.Answer;
  QStringList arguments = c.Arguments;
  arguments.replaceInStrings("PICTURE", picture);
  auto panel = StartPanel();
  Program tool(VELQUON_TOOL, arguments, FEnvironment);
  const std::string connected = "connected " + std::to_string(tool.pid());
  ASSERT_EQ(panel->next("connected"), connected) << panel->log();
  const auto shows = [&] { return After(panel->ask(c.Query, c.Query + " "), c.Query + " "); };
  EXPECT_TRUE(Eventually([&] { return shows() == expected; })) << shows();

  panel->send("quit");
  ASSERT_TRUE(panel->waitForExit());
  panel = StartPanel();
  ASSERT_EQ(panel->next("connected"), connected) << "the tool attaches the panel that came back";
  EXPECT_TRUE(Eventually([&] { return shows() == expected; })) << shows();
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOnPanelTest,
                         ::testing::Values(ToolCase{"Show", {"show", "PICTURE"}, "glass", ""},
                                           ToolCase{"Led", {"led", "2", "on"}, "leds", "01000"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PanelEndToEndTest, APanelThatIsKilledIsReleasedAndTheNextOneAttached) {
  auto panel = StartPanel();
  auto demo = StartDemo();
  ASSERT_FALSE(panel->next("connected").empty()) << panel->log();
  const std::string stale = PathOf(panel->ask("status", "status"));
  ASSERT_EQ(::kill(static_cast<pid_t>(panel->pid()), SIGKILL), 0);
  ASSERT_TRUE(panel->waitForExit());
  struct stat left {};
  EXPECT_EQ(::lstat(stale.c_str(), &left), 0) << "killed: no chance to remove its socket";

  panel = StartPanel();
  ASSERT_EQ(panel->next("connected"), "connected " + std::to_string(demo->pid()))
      << "the demo let go of the killed panel and took the new one: " << panel->log();
  EXPECT_NE(::lstat(stale.c_str(), &left), 0) << "the new panel cleared the leftover away";
  Tap(*panel, *demo, 23);
}

TEST_F(PanelEndToEndTest, ASecondPanelOfTheSameUserIsRefusedAndTheFirstKeepsServing) {
  auto first = StartPanel();
  const std::string offered = PathOf(first->ask("status", "status"));
  QProcess second;
  second.setProcessEnvironment(FEnvironment);
  second.start(VELQUON_PANEL, QStringList{});
  ASSERT_TRUE(second.waitForStarted(kTimeoutMs));
  const bool ended = second.waitForFinished(kTimeoutMs);
  if (!ended) second.kill();
  ASSERT_TRUE(ended) << "the second velquon-panel went on running beside the first";
  EXPECT_EQ(second.exitCode(), 1);
  const std::string directory = Runtime.path() + "/velquon";
  EXPECT_EQ(second.readAllStandardError().toStdString(),
            "velquon-panel: another velquon-panel of this user runs already (pid " +
                std::to_string(first->pid()) + "), offering its panel in " + directory +
                "; the programs of this user find that one (quit it first, or give --another to "
                "offer one more panel)\n");
  EXPECT_EQ(PathOf(first->ask("status", "status")), offered);
  struct stat socket {};
  EXPECT_EQ(::lstat(offered.c_str(), &socket), 0) << "the first panel's socket stays";

  // Asked for, a second one runs beside it; a third that is not asked for is refused still.
  auto another = StartPanel(true);
  const std::string anotherPath = PathOf(another->ask("status", "status"));
  EXPECT_NE(anotherPath, offered);
  QProcess third;
  third.setProcessEnvironment(FEnvironment);
  third.start(VELQUON_PANEL, QStringList{});
  ASSERT_TRUE(third.waitForFinished(kTimeoutMs));
  EXPECT_EQ(third.exitCode(), 1) << third.readAllStandardError().toStdString();

  // Once they have quit, a new one starts.
  first->stop();
  another->stop();
  auto next = StartPanel();
  EXPECT_NE(PathOf(next->ask("status", "status")), "");
}

TEST_F(PanelEndToEndTest, SigintAndSigtermRemoveTheSocketOnTheWayOut) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto panel = StartPanel();
    const std::string path = PathOf(panel->ask("status", "status"));
    ASSERT_EQ(::kill(static_cast<pid_t>(panel->pid()), signal), 0);
    ASSERT_TRUE(panel->waitForExit()) << "signal " << signal;
    EXPECT_EQ(panel->exitCode(), 0) << "a normal end, signal " << signal;
    struct stat gone {};
    EXPECT_NE(::lstat(path.c_str(), &gone), 0) << "signal " << signal;
  }
}

TEST_F(PanelEndToEndTest, ADemoEndedBySigintOrSigtermLetsGoOfThePanelAsItsCloseButtonDoes) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto panel = StartPanel();
    auto demo = StartDemo();
    ASSERT_EQ(panel->next("connected"), "connected " + std::to_string(demo->pid())) << panel->log();
    EXPECT_FALSE(SameFrame(*panel, *demo).empty());
    Tap(*panel, *demo, 23);
    ASSERT_EQ(LedsBecome(*panel, "leds 00010"), "leds 00010") << "LED 4 lit by the toggle bit";
    ASSERT_EQ(::kill(static_cast<pid_t>(demo->pid()), signal), 0);
    ASSERT_TRUE(demo->waitForExit()) << "signal " << signal;
    EXPECT_EQ(demo->exitCode(), 0) << "a normal end, signal " << signal;
    ASSERT_EQ(panel->next("disconnected"), "disconnected") << panel->log();
    const std::string glass = WhiteGlass(*panel);
    EXPECT_EQ(glass, std::string(glass.size(), '0')) << "cleared on the way out, signal " << signal;
    EXPECT_EQ(LedsBecome(*panel, "leds 00000"), "leds 00000") << "signal " << signal;
  }
}

TEST_F(PanelEndToEndTest, MalformedPeersAreCutOffAndTheDemoAttachesAfterwards) {
  auto panel = StartPanel();
  const std::string firstPath = PathOf(panel->ask("status", "status"));
  const int fd = testsupport::Connect(firstPath);
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(panel->next("connected").empty());
  const quint8 bad[] = {'R', 0};
  ASSERT_EQ(::send(fd, bad, sizeof bad, MSG_NOSIGNAL), 2);
  EXPECT_NE(panel->next("notice cut off").find("malformed"), std::string::npos) << panel->log();
  ::close(fd);
  std::string path;
  EXPECT_TRUE(Eventually([&] {
    path = PathOf(panel->ask("status", "status"));
    return !path.empty() && path != firstPath;
  })) << "the panel offers itself anew";

  auto demo = StartDemo();
  ASSERT_EQ(panel->next("connected"), "connected " + std::to_string(demo->pid())) << panel->log();
  EXPECT_FALSE(SameFrame(*panel, *demo).empty());
}

// Runs velquon to its end with the arguments; its standard output, line by line.
QStringList RunTool(const QProcessEnvironment& environment, const QStringList& arguments,
                    qint64* pid = nullptr) {
  QProcess tool;
  tool.setProcessEnvironment(environment);
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(VELQUON_TOOL, arguments);
  EXPECT_TRUE(tool.waitForStarted(kTimeoutMs));
  if (pid) *pid = tool.processId();
  EXPECT_TRUE(tool.waitForFinished(kTimeoutMs));
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 0);
  return QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(PanelEndToEndTest, APanelHeldByAnotherProgramIsPassedOverForTheFreeOne) {
  auto held = StartPanel();
  const std::string heldPath = PathOf(held->ask("status", "status"));
  auto free = StartPanel(true);
  // The first panel offered is the first one listed: the one that `led` takes.
  Program holder(VELQUON_TOOL, {"led", "1", "on"}, FEnvironment);
  ASSERT_EQ(held->next("connected"), "connected " + std::to_string(holder.pid())) << held->log();
  ASSERT_TRUE(Eventually([&] { return held->ask("leds", "leds") == "leds 10000"; }));

  const QStringList listed = RunTool(FEnvironment, {"list"});
  const QStringList heldLine = listed.filter(QString::fromStdString(heldPath));
  ASSERT_EQ(heldLine.size(), 1) << listed.join('\n').toStdString();
  EXPECT_TRUE(
      heldLine[0].contains("unusable: ") &&
      heldLine[0].contains("in use by another program (pid " + QString::number(holder.pid()) + ")"))
      << heldLine[0].toStdString();

  const QString script = QString::fromStdString(Runtime / "leds.txt");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("led 2 on\n");
  file.close();
  qint64 runner = 0;
  const QStringList trace = RunTool(FEnvironment, {"run", "--trace", script}, &runner);
  ASSERT_FALSE(trace.isEmpty());
  EXPECT_EQ(trace.first().toStdString(), "> 0C 01 00 00 00 00 00 00")
      << trace.join('\n').toStdString();
  EXPECT_TRUE(trace.filter(QRegularExpression("^>!")).isEmpty()) << trace.join('\n').toStdString();
  EXPECT_TRUE(trace.contains("> 02 C2 70 ED 00 00 00 00")) << "LED 2 lit, on a panel that took it";
  // (velquon list asked it before, and let go.)
  EXPECT_FALSE(free->next("connected " + std::to_string(runner)).empty()) << free->log();
  EXPECT_EQ(held->ask("leds", "leds"), "leds 10000") << "the held panel was left alone";
  EXPECT_NE(held->ask("status", "status").find("pid=" + std::to_string(holder.pid())),
            std::string::npos)
      << "and stays with its program";
}

TEST_F(PanelEndToEndTest, AProgramOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  auto panel = StartPanel();
  const std::string path = PathOf(panel->ask("status", "status"));
  // Let the other user reach the socket, so that only the panel's own check stands in the way.
  const std::string directory = path.substr(0, path.rfind('/'));
  ASSERT_EQ(::chmod(Runtime.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(directory.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  int status = 0;
  std::string reply;
  ASSERT_NO_FATAL_FAILURE(testsupport::ConnectAsOtherUser(path, 1, status, reply));
  ::chmod(directory.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's program connected";
  EXPECT_EQ(reply, "N") << "the other user's program got a refusal";
  EXPECT_NE(panel->next("notice refused").find("runs as user 65534"), std::string::npos)
      << panel->log();
  EXPECT_NE(panel->ask("status", "status").find("connected=0"), std::string::npos);
}

}  // namespace
