// Debian's own LCDd loads velquon.so with velquon-panel as the display: clients speaking LCDd's
// text protocol put screens and widgets on it, switch its LEDs and get the keys of its remote
// control, the panel quits and comes back, and Debian's lcdproc client shows its screens on it.
// Each test runs its own LCDd (foreground, a port of its own, this user) and its own panel (a
// runtime directory of its own, offscreen).

#include "lcdd/LcdProcApi.h"
#include "lcdd/PixelFrame.h"
#include "lcdd/ScreenRenderer.h"
#include "lcdd/font/FontGlyphs.h"
#include "tests/support/DrivenProgram.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

using lcdd::PixelFrame;
using lcdd::ScreenRenderer;
using testsupport::DrivenProgram;

// A safety net: LCDd and the panel run sanitized, beside other tests and on a machine that may be
// busy with other work; a step takes a few seconds at most there.
constexpr int kTimeoutMs = 60000;

bool Eventually(const std::function<bool()>& condition, int timeoutMs = kTimeoutMs) {
  return testsupport::WaitFor(condition, timeoutMs, 100);
}

// A port on the loopback interface that no one listens on just now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A client of LCDd's text protocol on TCP.
class ProtocolClient {
 public:
  explicit ProtocolClient(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // LCDd may not listen yet: a fresh socket for each try.
    FConnected = Eventually([&] {
      if (FSocket >= 0) ::close(FSocket);
      FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
      return ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    });
  }
  ~ProtocolClient() { ::close(FSocket); }
  bool connected() const { return FConnected; }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(FSocket, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The first line not taken yet that starts with Prefix (other lines stay for later looks);
  // empty when none came in time.
  std::string next(const std::string& prefix, int timeoutMs = kTimeoutMs) {
    return take([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeoutMs);
  }
  // Sends a command and waits for LCDd's answer: "success" or the "huh?" of an error.
  std::string command(const std::string& line) {
    send(line);
    return take([](const std::string& answer) {
      return answer == "success" || answer.rfind("huh?", 0) == 0;
    });
  }

 private:
  std::string take(const std::function<bool(const std::string&)>& wanted,
                   int timeoutMs = kTimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (std::size_t at = 0, next; (next = FPending.find('\n', at)) != std::string::npos;
           at = next + 1) {
        const std::string line = FPending.substr(at, next - at);
        if (!wanted(line)) continue;
        FPending.erase(at, next - at + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd poll{FSocket, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&poll, 1, static_cast<int>(left.count())) <= 0) return {};
      char bytes[4096];
      const ssize_t count = ::read(FSocket, bytes, sizeof bytes);
      if (count <= 0) return {};
      FPending.append(bytes, static_cast<std::size_t>(count));
    }
  }

  int FSocket = -1;
  bool FConnected = false;
  std::string FPending;  // lines not taken yet, and a part line
};

// The panel's glass as its test control reports it: 64 rows of 16 bytes, bit 7 the leftmost.
PixelFrame ParseGlass(const std::string& answer) {
  PixelFrame frame;
  const std::string hex = answer.size() > 6 ? answer.substr(6) : std::string();
  if (hex.size() != 64 * 16 * 2) return frame;
  for (int y = 0; y < 64; ++y)
    for (int byte = 0; byte < 16; ++byte) {
      const int value =
          std::stoi(hex.substr(static_cast<std::size_t>((y * 16 + byte) * 2), 2), nullptr, 16);
      for (int bit = 0; bit < 8; ++bit) frame.set(byte * 8 + bit, y, (value & (0x80 >> bit)) != 0);
    }
  return frame;
}

// The lit pixels of one cell as a string, to compare cells with each other.
std::string CellPicture(const PixelFrame& frame, const ScreenRenderer& grid, int x, int y) {
  std::string picture;
  for (int row = 0; row < grid.cell().height; ++row)
    for (int column = 0; column < grid.cell().width; ++column)
      picture += frame.lit(grid.cellLeft(x) + column, grid.cellTop(y) + row) ? '#' : '.';
  return picture;
}

// Reads a row of the glass back as text: each cell that shows a character of the font as that
// character, a filled cell as '#', anything else as '?'.
class GlassReader {
 public:
  GlassReader() : FGrid({6, 8}) {
    for (int code = 0x20; code <= 0xFF; ++code) {
      if (code == '#' || !lcdd::kFontHas[static_cast<std::size_t>(code)]) continue;
      ScreenRenderer renderer({6, 8});
      renderer.character(1, 1, static_cast<unsigned char>(code));
      FCharacters.emplace(CellPicture(renderer.frame(), FGrid, 1, 1), static_cast<char>(code));
    }
    ScreenRenderer block({6, 8});
    block.icon(1, 1, lcdproc::kIconBlockFilled);
    FCharacters.emplace(CellPicture(block.frame(), FGrid, 1, 1), '#');
  }
  std::string row(const PixelFrame& glass, int y) const {
    std::string text;
    for (int x = 1; x <= FGrid.columns(); ++x) {
      const auto found = FCharacters.find(CellPicture(glass, FGrid, x, y));
      text += found == FCharacters.end() ? '?' : found->second;
    }
    return text;
  }

 private:
  ScreenRenderer FGrid;
  std::map<std::string, char> FCharacters;
};

class LcddEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPanelEnvironment = QProcessEnvironment::systemEnvironment();
    FPanelEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    FPanelEnvironment.insert("XDG_RUNTIME_DIR", QString::fromStdString(FRuntime.path()));
    FPanelEnvironment.remove("QT_QPA_GENERIC_PLUGINS");
    FPort = FreePort();
  }

  std::unique_ptr<DrivenProgram> StartPanel() {
    auto panel = std::make_unique<DrivenProgram>(VELQUON_PANEL, QStringList{"--test-control"},
                                                 FPanelEnvironment, kTimeoutMs);
    EXPECT_NE(panel->ask("status", "status"), "");
    return panel;
  }

  // LCDd in the foreground with a configuration of the test's own: this module, this user, a
  // port of its own, no heartbeat unless asked, no server screen. Extra lines go into
  // [velquon].
  std::unique_ptr<DrivenProgram> StartLcdd(const std::string& moduleSettings = "",
                                           const std::string& serverSettings = "Heartbeat=off\n",
                                           bool waitUntilListening = true) {
    // The port was free when FreePort() let go of it; another program (another test's LCDd) may
    // have taken it since, and LCDd then ends at once: it is started again on another port.
    for (int attempt = 1;; ++attempt) {
      auto lcdd = StartLcddOnce(moduleSettings, serverSettings);
      if (!waitUntilListening) return lcdd;
      const std::string listening = "Listening for queries on 127.0.0.1:" + std::to_string(FPort);
      const bool listens =
          Eventually([&] {
            return lcdd->log().find(listening) != std::string::npos || !lcdd->running();
          }) &&
          lcdd->log().find(listening) != std::string::npos;
      if (!listens && attempt < 5 &&
          lcdd->log().find("Address already in use") != std::string::npos) {
        FPort = FreePort();
        continue;
      }
      EXPECT_TRUE(listens) << lcdd->log();
      ProtocolClient probe(FPort);
      EXPECT_TRUE(probe.connected()) << lcdd->log();
      return lcdd;
    }
  }

  std::unique_ptr<DrivenProgram> StartLcddOnce(const std::string& moduleSettings,
                                               const std::string& serverSettings) {
    const passwd* user = ::getpwuid(::geteuid());
    const std::string config = FRuntime / "LCDd.conf";
    std::ofstream(config) << "[server]\n"
                          << "DriverPath=" << VELQUON_LCDD_MODULE_DIR << "/\n"
                          << "Driver=velquon\n"
                          << "Bind=127.0.0.1\nPort=" << FPort << "\n"
                          << "User=" << (user ? user->pw_name : "nobody") << "\n"
                          << "ReportLevel=5\nReportToSyslog=no\nServerScreen=no\n"
                          << "WaitTime=60\nTitleSpeed=0\n"
                          << serverSettings << "\n[velquon]\n"
                          << moduleSettings << "\n";
    QProcessEnvironment environment = FPanelEnvironment;
    // A module built with sanitizers needs their runtime in LCDd, which is built without.
    if (std::string(VELQUON_LCDD_PRELOAD) != "") {
      environment.insert("LD_PRELOAD", VELQUON_LCDD_PRELOAD);
      environment.insert("ASAN_OPTIONS", "detect_leaks=0");  // LCDd's own leaks are not ours
    }
    return std::make_unique<DrivenProgram>(
        "/usr/sbin/LCDd", QStringList{"-f", "-s", "0", "-c", QString::fromStdString(config)},
        environment, kTimeoutMs, QString::fromStdString(FRuntime / "LCDd.log"));
  }

  std::unique_ptr<ProtocolClient> Connect() {
    auto client = std::make_unique<ProtocolClient>(FPort);
    EXPECT_TRUE(client->connected());
    client->send("hello");
    EXPECT_EQ(client->next("connect"),
              "connect LCDproc 0.5.9 protocol 0.3 lcd wid 21 hgt 8 cellwid 6 cellhgt 8");
    return client;
  }

  // A client whose screen "s" stands in front of LCDd's own.
  std::unique_ptr<ProtocolClient> ConnectWithScreen() {
    auto client = Connect();
    EXPECT_EQ(client->command("screen_add s"), "success");
    EXPECT_EQ(client->command("screen_set s -priority foreground"), "success");
    return client;
  }

  // Adds the string widget "text" to the screen "s" with its first text.
  static ::testing::AssertionResult AddText(ProtocolClient& client, int x, int y,
                                            const std::string& text) {
    const std::string set =
        "widget_set s text " + std::to_string(x) + " " + std::to_string(y) + " {" + text + "}";
    for (const std::string& command : {std::string("widget_add s text string"), set})
      if (const std::string answer = client.command(command); answer != "success")
        return ::testing::AssertionFailure() << command << ": " << answer;
    return ::testing::AssertionSuccess();
  }

  static PixelFrame Glass(DrivenProgram& panel) { return ParseGlass(panel.ask("glass", "glass ")); }

  // Waits until row Y of the panel's glass reads Text.
  ::testing::AssertionResult RowShows(DrivenProgram& panel, int y, const std::string& text) {
    std::string seen;
    if (Eventually([&] { return (seen = FReader.row(Glass(panel), y)) == text; }))
      return ::testing::AssertionSuccess();
    std::string printable;
    for (unsigned char c : seen) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
      printable += escaped;
    }
    return ::testing::AssertionFailure() << "row " << y << " shows \"" << printable << "\"";
  }

  // Whether LCDd has seen every client of the test go and has gone round its main loop since (the
  // clients' sockets close as the test's body ends). LCDd's SIGTERM handler frees the clients'
  // screens at once, so a SIGTERM while LCDd still tears down a client that just left frees a
  // widget twice, in LCDd, not in the module.
  static bool ClientsGone(const std::string& log) {
    std::size_t connects = 0, disconnects = 0, lastDisconnect = 0;
    for (std::size_t at = log.find("Connect from "); at != std::string::npos;
         at = log.find("Connect from ", at + 1))
      ++connects;
    for (std::size_t at = log.find(" disconnected\n"); at != std::string::npos;
         at = log.find(" disconnected\n", at + 1), ++disconnects)
      lastDisconnect = at;
    return connects == disconnects &&
           (disconnects == 0 ||
            log.find("screenlist_process()", lastDisconnect) != std::string::npos);
  }

  void TearDown() override {
    // A sanitizer report in LCDd's log is the module's fault.
    if (FLcdd) {
      // Not worth failing for: a test that stops LCDd with a client still connected.
      Eventually([&] { return !FLcdd->running() || ClientsGone(FLcdd->log()); }, 10000);
      FLcdd->stop();
      EXPECT_EQ(FLcdd->log().find("Sanitizer"), std::string::npos) << FLcdd->log();
      EXPECT_EQ(FLcdd->log().find("runtime error"), std::string::npos) << FLcdd->log();
    }
  }

  testsupport::PrivateDirectory FRuntime;
  QProcessEnvironment FPanelEnvironment;
  int FPort = 0;
  GlassReader FReader;
  std::unique_ptr<DrivenProgram> FLcdd;
};

TEST_F(LcddEndToEndTest, TextWidgetsShowInTheirCellsInTheFont) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = ConnectWithScreen();
  ASSERT_TRUE(AddText(*client, 3, 2, "Velquon + LCDd"));
  ASSERT_EQ(client->command("widget_add s corner string"), "success");
  ASSERT_EQ(client->command("widget_set s corner 18 8 {End!}"), "success");
  ASSERT_EQ(client->command("widget_add s latin string"), "success");
  // ISO-8859-1, as LCDproc clients send it: "Größe ½ é".
  ASSERT_EQ(client->command("widget_set s latin 1 5 {Gr\xF6\xDF"
                            "e \xBD \xE9}"),
            "success");
  EXPECT_TRUE(RowShows(*panel, 2, "  Velquon + LCDd     "));
  EXPECT_TRUE(RowShows(*panel, 5,
                       "Gr\xF6\xDF"
                       "e \xBD \xE9            "));
  EXPECT_TRUE(RowShows(*panel, 8, "                 End!"));
  EXPECT_TRUE(RowShows(*panel, 1, std::string(21, ' ')));
}

TEST_F(LcddEndToEndTest, TitleBarsAndIconsShowWhereLcddPutsThem) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = ConnectWithScreen();
  for (const char* widget : {"widget_add s title title", "widget_add s h hbar",
                             "widget_add s v vbar", "widget_add s i icon"})
    ASSERT_EQ(client->command(widget), "success") << widget;
  ASSERT_EQ(client->command("widget_set s title {Status}"), "success");
  // A horizontal bar of 45 pixels from cell (2, 3); a vertical bar of 12 pixels up from cell
  // (21, 8); the up arrow in cell (1, 8).
  ASSERT_EQ(client->command("widget_set s h 2 3 45"), "success");
  ASSERT_EQ(client->command("widget_set s v 21 8 12"), "success");
  ASSERT_EQ(client->command("widget_set s i 1 8 ARROW_UP"), "success");

  // LCDd draws the title bar from filled blocks (icons) and the title's text.
  EXPECT_TRUE(RowShows(*panel, 1, "## Status ###########"));
  ScreenRenderer expected({6, 8});
  expected.icon(1, 8, lcdproc::kIconArrowUp);
  PixelFrame glass;
  ASSERT_TRUE(Eventually([&] {
    glass = Glass(*panel);
    return CellPicture(glass, expected, 1, 8) == CellPicture(expected.frame(), expected, 1, 8);
  })) << "the up arrow is not in cell (1, 8)";
  // The bars: lit pixels from the left of cell (2, 3) for 45 pixels, from the bottom of cell
  // (21, 8) up for 12 pixels.
  const int barRow = expected.cellTop(3) + 4;
  for (int x = 0; x < PixelFrame::kWidth; ++x)
    EXPECT_EQ(glass.lit(x, barRow), x >= expected.cellLeft(2) && x < expected.cellLeft(2) + 45)
        << "hbar, pixel " << x;
  const int barColumn = expected.cellLeft(21) + 2;
  for (int y = expected.cellTop(2); y < PixelFrame::kHeight; ++y)
    EXPECT_EQ(glass.lit(barColumn, y), y >= PixelFrame::kHeight - 12) << "vbar, row " << y;
}

TEST_F(LcddEndToEndTest, BigDigitsFillTheirColumns) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = ConnectWithScreen();
  ASSERT_EQ(client->command("widget_add s tens num"), "success");
  ASSERT_EQ(client->command("widget_add s colon num"), "success");
  ASSERT_EQ(client->command("widget_add s ones num"), "success");
  ASSERT_EQ(client->command("widget_set s tens 5 4"), "success");
  ASSERT_EQ(client->command("widget_set s colon 8 10"), "success");
  ASSERT_EQ(client->command("widget_set s ones 9 2"), "success");
  ScreenRenderer expected({6, 8});
  expected.bigNumber(5, 4);
  expected.bigNumber(8, 10);
  expected.bigNumber(9, 2);
  EXPECT_TRUE(Eventually([&] { return Glass(*panel) == expected.frame(); }));
}

// LCDd hands a client's positions to the module unchecked (and, for bars, lengths and shares
// that its own arithmetic has wrapped round to negative values). Widgets placed far outside the
// grid, where pixel arithmetic in int would wrap round into the glass (a big digit at
// x = 715827883 onto the left edge, a vbar at y = 536870920 onto the bottom row), draw nothing,
// and the module's arithmetic does not overflow on them (TearDown looks for the sanitizers'
// reports in LCDd's log).
TEST_F(LcddEndToEndTest, WidgetsFarOutsideTheGridDrawNothing) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = ConnectWithScreen();
  const std::pair<const char*, const char*> widgets[] = {
      {"widget_add s big num", "widget_set s big 715827883 8"},
      {"widget_add s colon num", "widget_set s colon 2147483647 10"},
      {"widget_add s up vbar", "widget_set s up 2 536870920 40"},
      {"widget_add s down vbar", "widget_set s down 3 2147483647 2147483647"},
      {"widget_add s across hbar", "widget_set s across 715827883 2 60"},
      {"widget_add s long hbar", "widget_set s long 2147483647 3 2147483647"},
      {"widget_add s arrow icon", "widget_set s arrow 715827883 536870913 ARROW_UP"}};
  for (const auto& [add, set] : widgets) {
    ASSERT_EQ(client->command(add), "success") << add;
    ASSERT_EQ(client->command(set), "success") << set;
  }
  // A widget in the grid shows that LCDd has drawn the screen with the others on it.
  ASSERT_TRUE(AddText(*client, 1, 4, "Seen"));
  ASSERT_TRUE(RowShows(*panel, 4, "Seen                 "));
  const PixelFrame glass = Glass(*panel);
  for (int y = 1; y <= 8; ++y)
    if (y != 4) {
      EXPECT_EQ(FReader.row(glass, y), std::string(21, ' ')) << "row " << y;
    }
  // The glass's columns left and right of the grid stay dark.
  for (int y = 0; y < PixelFrame::kHeight; ++y) {
    EXPECT_FALSE(glass.lit(0, y)) << "row " << y;
    EXPECT_FALSE(glass.lit(PixelFrame::kWidth - 1, y)) << "row " << y;
  }
}

TEST_F(LcddEndToEndTest, OutputLightsTheLeds) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = Connect();
  ASSERT_EQ(client->command("screen_add s"), "success");
  const std::pair<const char*, const char*> cases[] = {
      {"output 5", "leds 10100"},
      {"output 18", "leds 01001"},
      {"output on", "leds 11111"},
      {"output 0", "leds 00000"},
      {"output 47", "leds 11110"}};  // bit 4 is LED 5; bit 5 has no LED
  for (const auto& step : cases) {
    ASSERT_EQ(client->command(step.first), "success") << step.first;
    std::string seen;
    EXPECT_TRUE(Eventually([&] { return (seen = panel->ask("leds", "leds")) == step.second; }))
        << step.first << " shows " << seen;
  }
}

TEST_F(LcddEndToEndTest, RemoteKeyReachesTheClientThatAskedForIt) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = Connect();
  ASSERT_EQ(client->command("screen_add s"), "success");
  // Keys reserved shared go to the client whose screen is shown.
  ASSERT_EQ(client->command("client_add_key Up Down"), "success");
  ASSERT_EQ(client->next("listen s"), "listen s");
  // The panel's remote is taken once the module has found the panel.
  ASSERT_TRUE(Eventually(
      [&] { return panel->ask("status", "status").find("rc5=1") != std::string::npos; }));
  panel->send("tap 21");
  EXPECT_EQ(panel->next("sent 21"), "sent 21 1 1");
  EXPECT_EQ(client->next("key"), "key Down") << FLcdd->log();
  // One press is one key.
  EXPECT_EQ(client->next("key", 1500), "");
  panel->send("tap 20");
  EXPECT_EQ(client->next("key"), "key Up");
  // A held key repeats: the code goes out every 114 ms with the same toggle bit.
  panel->send("press 21");
  EXPECT_EQ(client->next("key"), "key Down");
  EXPECT_EQ(client->next("key"), "key Down") << "a held key does not repeat";
  panel->send("release");
}

TEST_F(LcddEndToEndTest, StandbyOnTheRemoteOpensAndClosesLcddsMenu) {
  auto panel = StartPanel();
  // The menu key as Debian's /etc/LCDd.conf sets it (LCDd's own default is another).
  FLcdd = StartLcdd("", "Heartbeat=off\n[menu]\nMenuKey=Escape\n");
  auto client = ConnectWithScreen();
  ASSERT_TRUE(AddText(*client, 1, 2, "VELQUON"));
  ASSERT_TRUE(RowShows(*panel, 2, "VELQUON              "));
  const PixelFrame screen = Glass(*panel);
  // Standby is Escape, LCDd's menu key: its menu takes the glass, and leaves it again.
  panel->send("tap 12");
  EXPECT_EQ(panel->next("sent 12"), "sent 12 1 1");
  EXPECT_TRUE(Eventually([&] { return Glass(*panel) != screen; })) << FLcdd->log();
  panel->send("tap 12");
  EXPECT_TRUE(RowShows(*panel, 2, "VELQUON              ")) << FLcdd->log();
}

TEST_F(LcddEndToEndTest, PanelThatQuitsAndComesBackGetsTheScreenAndLedsAgain) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = ConnectWithScreen();
  ASSERT_TRUE(AddText(*client, 1, 4, "Still here"));
  ASSERT_EQ(client->command("output 17"), "success");
  ASSERT_TRUE(RowShows(*panel, 4, "Still here           "));

  panel->send("quit");
  ASSERT_TRUE(panel->next("ok").size() > 0);
  panel.reset();
  // LCDd runs on without its display.
  ASSERT_EQ(client->command("widget_set s text 1 4 {Back again}"), "success");
  panel = StartPanel();
  EXPECT_TRUE(RowShows(*panel, 4, "Back again           "));
  EXPECT_EQ(panel->ask("leds", "leds"), "leds 10001");
  EXPECT_NE(FLcdd->log().find("lost"), std::string::npos) << FLcdd->log();
}

TEST_F(LcddEndToEndTest, AbsentAtStartTakenWhenItComes) {
  FLcdd = StartLcdd();
  auto client = ConnectWithScreen();
  ASSERT_TRUE(AddText(*client, 5, 6, "Late panel"));
  auto panel = StartPanel();
  EXPECT_TRUE(RowShows(*panel, 6, "    Late panel       "));
}

TEST_F(LcddEndToEndTest, LcddEndingClearsThePanelAndSwitchesItsLedsOff) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  auto client = Connect();
  ASSERT_EQ(client->command("screen_add s"), "success");
  ASSERT_TRUE(AddText(*client, 1, 1, "Goodbye"));
  ASSERT_EQ(client->command("output 31"), "success");
  ASSERT_TRUE(RowShows(*panel, 1, "Goodbye              "));
  ASSERT_TRUE(Eventually([&] { return panel->ask("leds", "leds") == "leds 11111"; }));
  FLcdd->stop();
  EXPECT_EQ(FLcdd->exitCode(), 0) << FLcdd->log();
  // LCDd's last reports reach the panel's window after LCDd has ended: the panel's own thread
  // reads them from the socket and hands them over.
  EXPECT_TRUE(Eventually([&] { return Glass(*panel) == PixelFrame(); }))
      << "the glass is not cleared";
  std::string leds;
  EXPECT_TRUE(Eventually([&] { return (leds = panel->ask("leds", "leds")) == "leds 00000"; }))
      << leds;
}

TEST_F(LcddEndToEndTest, RotatedPanelShowsTheScreenUpsideDown) {
  auto panel = StartPanel();
  FLcdd = StartLcdd("Rotate180=yes\n");
  auto client = ConnectWithScreen();
  ASSERT_TRUE(AddText(*client, 1, 1, "Upside"));
  ScreenRenderer upright({6, 8});
  upright.text(1, 1, "Upside");
  PixelFrame turned;
  for (int y = 0; y < PixelFrame::kHeight; ++y)
    for (int x = 0; x < PixelFrame::kWidth; ++x)
      turned.set(PixelFrame::kWidth - 1 - x, PixelFrame::kHeight - 1 - y,
                 upright.frame().lit(x, y));
  EXPECT_TRUE(Eventually([&] { return Glass(*panel) == turned; }));
}

struct BadSettingCase {
  const char* name;
  const char* line;
  const char* logged;
};

class LcddBadSettingTest : public LcddEndToEndTest,
                           public ::testing::WithParamInterface<BadSettingCase> {};

// LCDd refuses to start, and says why, instead of crashing or running with a guess.
TEST_P(LcddBadSettingTest, InitFailsWithTheReasonInLcddsLog) {
  FLcdd = StartLcdd(GetParam().line, "", false);
  ASSERT_TRUE(Eventually([&] { return !FLcdd->running(); }));
  EXPECT_NE(FLcdd->exitCode(), 0);
  const std::string& log = FLcdd->log();
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
  EXPECT_NE(log.find("Driver [velquon] init failed"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LcddBadSettingTest,
    ::testing::Values(BadSettingCase{"CellSize", "CellSize=4x4",
                                     "velquon: bad setting in section [velquon]: "
                                     "CellSize=\"4x4\""},
                      BadSettingCase{"KeyMap", "KeyMap=\"20=Up 300=Down\"", "300=Down"},
                      BadSettingCase{"Rotate", "Rotate180=sideways", "Rotate180=\"sideways\""},
                      BadSettingCase{"Priority", "Priority=urgent", "Priority=\"urgent\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcddEndToEndTest, DebiansLcdprocClientShowsItsScreens) {
  auto panel = StartPanel();
  FLcdd = StartLcdd();
  // The uptime screen only: its title and its lines of text. lcdproc's configuration is the
  // test's own: the machine's (/etc/lcdproc.conf) adds its screens to the one named here, and
  // which of them LCDd shows first (for WaitTime, a minute) depends on how many have come by its
  // first look.
  const std::string config = FRuntime / "lcdproc.conf";
  {
    std::ofstream file(config);
    file << "[lcdproc]\nReportToSyslog=false\n";
    for (const char* screen :
         {"CPU", "Iface", "Memory", "Load", "TimeDate", "About", "SMP-CPU", "OldTime", "BigClock",
          "Battery", "CPUGraph", "ProcSize", "Disk", "MiniClock"})
      file << "[" << screen << "]\nActive=false\n";
    file << "[Uptime]\nActive=true\n";
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  DrivenProgram lcdproc("/usr/bin/lcdproc",
                        {"-f", "-c", QString::fromStdString(config), "-s", "127.0.0.1", "-p",
                         QString::number(FPort), "U"},
                        environment, kTimeoutMs, QString::fromStdString(FRuntime / "lcdproc.log"));
  std::string seen;
  EXPECT_TRUE(Eventually([&] {
    const PixelFrame glass = Glass(*panel);
    seen.clear();
    for (int y = 1; y <= 8; ++y) seen += FReader.row(glass, y) + "\n";
    // "0 days 00:14:53", "1 day 02:00:17": the machine's uptime.
    return seen.rfind("## SYSTEM UPTIME ####\n", 0) == 0 && seen.find(" day") != std::string::npos;
  })) << seen
      << lcdproc.log();
}

}  // namespace
