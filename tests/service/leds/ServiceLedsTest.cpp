// The LED rules in the service, against velquon-panel: the service (its screens and the LED
// keeper, wired as velquon-share wires them) holds the panel; an LED that follows a file the test
// writes shows it with no screen, while a program's screen is shown, and after the panel switched
// to another program's screen, while the other LEDs are the shown screen's.

#include "backends/socket/SocketHidBackend.h"
#include "core/PanelSession.h"
#include "service/AccessPolicy.h"
#include "service/ScreenService.h"
#include "service/leds/LedKeeper.h"
#include "tests/support/DrivenProgram.h"
#include "tests/support/EmulatedPanel.h"
#include "tests/support/GlassPicture.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <fstream>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using testsupport::Picture;
using testsupport::WaitFor;

constexpr int kTimeoutMs = 60000;

class ServiceLedsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string panelPath;
    ASSERT_NO_FATAL_FAILURE(testsupport::StartEmulatedPanel(VELQUON_PANEL, FRuntime, kTimeoutMs,
                                                            FEnvironment, FPanel, panelPath));

    FServed = FRuntime / "served";
    ::mkdir(FServed.c_str(), 0755);
    service::ScreenService::Options options;
    options.choice.path = panelPath;
    options.directory = FServed;
    options.sharing = {service::groupAdmission(::getegid(), "test"), 1};
    options.groupName = "test";
    options.schedule = {0s, 5s};  // no turns: a screen is shown until it goes
    options.log = [this](const std::string& line) {
      std::lock_guard lock(FLogMutex);
      FLog += line + "\n";
    };
    FService = std::make_unique<service::ScreenService>(
        std::make_shared<hid::SocketHidBackend>(panelPath.substr(0, panelPath.rfind('/'))),
        std::move(options));
    std::string error;
    ASSERT_TRUE(FService->start(error)) << error;
    ASSERT_TRUE(WaitFor([&] { return !FService->socketPath().empty(); }, kTimeoutMs)) << Log();

    service::LedRule rule;
    rule.led = 2;
    rule.source = service::LedRule::Source::File;
    rule.path = FRuntime / "flag";
    rule.interval = 20ms;
    FKeeper = std::make_unique<service::LedKeeper>(
        std::vector<service::LedRule>{rule}, FRuntime / "root",
        [this](unsigned mask, unsigned leds) { FService->keepLeds(mask, leds); });
    FKeeper->start();
  }
  void TearDown() override {
    if (FKeeper) FKeeper->stop();
    if (FService) FService->stop();
  }
  std::string Log() {
    std::lock_guard lock(FLogMutex);
    return FLog;
  }
  void Flag(const char* content) { std::ofstream(FRuntime / "flag") << content; }
  // Waits until the panel's LEDs read so ("01000": LED 2 lit); says what they read last.
  std::string LedsBecome(const std::string& expected) {
    std::string leds;
    WaitFor(
        [&] {
          leds = FPanel->ask("leds", "leds ");
          return leds == "leds " + expected;
        },
        kTimeoutMs, 10);
    return leds;
  }
  std::string Glass() { return FPanel->ask("glass", "glass "); }
  // A program on the service's socket panel, through the panel core as LCDd's module uses it.
  std::unique_ptr<core::PanelSession> Program(const protocol::PageFrame& picture, unsigned leds) {
    auto program = std::make_unique<core::PanelSession>(
        std::make_shared<hid::SocketHidBackend>(
            hid::SocketHidBackend::Shared{FServed, {::geteuid()}}),
        core::PanelSession::Options{});
    std::string error;
    program->open(error);
    EXPECT_TRUE(WaitFor([&] { return program->attached(); }, kTimeoutMs)) << error << Log();
    program->show(picture);
    program->setLeds(leds);
    return program;
  }

  testsupport::PrivateDirectory FRuntime;
  std::string FServed;
  QProcessEnvironment FEnvironment;
  std::unique_ptr<testsupport::DrivenProgram> FPanel;
  std::unique_ptr<service::ScreenService> FService;
  std::unique_ptr<service::LedKeeper> FKeeper;
  std::mutex FLogMutex;
  std::string FLog;
};

TEST_F(ServiceLedsTest, AnLedWithARuleFollowsItsSourceWhicheverScreenIsShown) {
  const std::string blank = Glass();
  Flag("1");
  EXPECT_EQ(LedsBecome("01000"), "leds 01000") << "no screen: the rule's LED alone";

  auto first = Program(Picture({{0, 0}, {127, 63}, {64, 32}}), 0b11101);
  EXPECT_EQ(LedsBecome("11111"), "leds 11111") << Log();
  std::string firstGlass;
  ASSERT_TRUE(WaitFor([&] { return (firstGlass = Glass()) != blank; }, kTimeoutMs));
  Flag("0");
  EXPECT_EQ(LedsBecome("10111"), "leds 10111") << "the screen's LEDs stay, LED 2 follows";
  first->setLeds(0b11111);  // the screen asks for LED 2 too: the rule keeps it
  Flag("0\n");
  EXPECT_EQ(LedsBecome("10111"), "leds 10111");

  auto second = Program(Picture({{10, 10}, {20, 20}}), 0b00000);
  first->close();  // the panel switches to the second program's screen
  EXPECT_EQ(LedsBecome("00000"), "leds 00000") << Log();
  EXPECT_TRUE(WaitFor([&] {
    const std::string glass = Glass();
    return glass != firstGlass && glass != blank;
  })) << "the second screen is shown";
  Flag("1");
  EXPECT_EQ(LedsBecome("01000"), "leds 01000");
  second->setLeds(0b10001);
  EXPECT_EQ(LedsBecome("11001"), "leds 11001");
  EXPECT_EQ(FPanel->ask("status", "status").find("connected=1") != std::string::npos, true);

  // velquon list names the LED the service keeps, beside the screens.
  QProcess list;
  QProcessEnvironment environment = FEnvironment;
  environment.insert("VELQUON_SHARED_DIR", QString::fromStdString(FServed));
  list.setProcessEnvironment(environment);
  list.start(VELQUON_TOOL, {"list"});
  ASSERT_TRUE(list.waitForFinished(kTimeoutMs));
  const std::string listed = list.readAllStandardOutput().toStdString();
  EXPECT_NE(listed.find("\n  service leds=2\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("  screen program="), std::string::npos) << listed;
}

}  // namespace
