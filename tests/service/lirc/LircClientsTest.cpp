// Debian's LIRC clients against the service's LIRC socket: the service (its screens and the LIRC
// socket, wired as velquon-share wires them, without the input device that needs /dev/uinput)
// holds velquon-panel, whose remote sends the codes; irw prints a line for each, a held key
// repeating, and irexec runs the command that an lircrc of the test's own gives the key.

#include "backends/socket/SocketHidBackend.h"
#include "input/KeyEvents.h"
#include "input/RcKeymapFiles.h"
#include "service/AccessPolicy.h"
#include "service/ScreenService.h"
#include "service/lirc/LircSocket.h"
#include "tests/support/DrivenProgram.h"
#include "tests/support/EmulatedPanel.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace {

constexpr int kTimeoutMs = 60000;

using testsupport::WaitFor;

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class LircClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(IRW, X_OK) != 0 || ::access(IREXEC, X_OK) != 0)
      GTEST_SKIP() << "Debian's lirc is not installed (scripts/install-deps installs it)";
    std::string panelPath;
    ASSERT_NO_FATAL_FAILURE(testsupport::StartEmulatedPanel(VELQUON_PANEL, FRuntime, kTimeoutMs,
                                                            FEnvironment, FPanel, panelPath));

    std::vector<std::string> read, notes;
    remote::RouteMap routes;
    FMap = remote::loadRcKeymapFiles({KEY_MAP}, &routes, read, notes);
    FLircPath = FRuntime / "lircd";
    FLirc = std::make_unique<service::LircSocket>(
        service::LircSocket::Options{FLircPath, service::groupAdmission(::getegid(), "test"),
                                     [this](const std::string& line) { Note(line); }});
    std::string error;
    ASSERT_TRUE(FLirc->start(error)) << error;

    ::mkdir((FRuntime / "served").c_str(), 0755);
    service::ScreenService::Options options;
    options.choice.path = panelPath;
    options.directory = FRuntime / "served";
    options.sharing = {service::groupAdmission(::getegid(), "test"), 1};
    options.groupName = "test";
    options.routes = routes;
    options.keys = [this](const core::RemoteEvent& event) {
      FLirc->key(remote::keyEventFor({event.kind, event.code}, FMap));
    };
    options.log = [this](const std::string& line) { Note(line); };
    FService = std::make_unique<service::ScreenService>(
        std::make_shared<hid::SocketHidBackend>(panelPath.substr(0, panelPath.rfind('/'))),
        std::move(options));
    ASSERT_TRUE(FService->start(error)) << error;
    // The service has the panel's receiver on.
    ASSERT_TRUE(
        WaitFor([&] { return FPanel->ask("status", "status").find("rc5=1") != std::string::npos; },
                kTimeoutMs))
        << Log();
  }
  void TearDown() override {
    if (FService) FService->stop();
    FLirc.reset();
  }
  void Note(const std::string& line) {
    std::lock_guard lock(FLogMutex);
    FLog += line + "\n";
  }
  std::string Log() {
    std::lock_guard lock(FLogMutex);
    return FLog;
  }
  // Taps the remote's key (RC5 address 0) and waits until the panel has sent it.
  void Tap(int command) {
    FPanel->discard("sent ");
    FPanel->ask("tap " + std::to_string(command), "ok");
    ASSERT_FALSE(FPanel->next("sent " + std::to_string(command) + " ").empty()) << FPanel->log();
  }

  testsupport::PrivateDirectory FRuntime;
  QProcessEnvironment FEnvironment;
  std::unique_ptr<testsupport::DrivenProgram> FPanel;
  remote::RcKeymap FMap;
  std::string FLircPath;
  std::unique_ptr<service::LircSocket> FLirc;
  std::unique_ptr<service::ScreenService> FService;
  std::mutex FLogMutex;
  std::string FLog;
};

TEST_F(LircClientsTest, IrwPrintsALineForEachKeyAndAHeldKeyRepeats) {
  testsupport::DrivenProgram irw(IRW, {QString::fromStdString(FLircPath)}, FEnvironment,
                                 kTimeoutMs);
  ASSERT_TRUE(WaitFor([&] { return FLirc->clients() == 1; }, kTimeoutMs)) << Log();
  Tap(16);  // 0x0010 = KEY_VOLUMEUP
  EXPECT_EQ(irw.next("0000"), "0000000000000010 00 KEY_VOLUMEUP velquon") << irw.log() << Log();
  Tap(17);
  EXPECT_EQ(irw.next("0000"), "0000000000000011 00 KEY_VOLUMEDOWN velquon") << irw.log();

  // Held: the panel's remote sends the code again and again until it is let go.
  FPanel->ask("press 32", "ok");  // 0x0020 = KEY_CHANNELUP
  EXPECT_EQ(irw.next("0000"), "0000000000000020 00 KEY_CHANNELUP velquon") << irw.log();
  EXPECT_EQ(irw.next("0000"), "0000000000000020 01 KEY_CHANNELUP velquon") << irw.log();
  EXPECT_EQ(irw.next("0000"), "0000000000000020 02 KEY_CHANNELUP velquon") << irw.log();
  FPanel->ask("release", "ok");
  // A new press counts from 0 again.
  Tap(32);
  std::string line;
  do line = irw.next("0000");
  while (!line.empty() && line.substr(17, 2) != "00");
  EXPECT_EQ(line, "0000000000000020 00 KEY_CHANNELUP velquon") << irw.log();
}

TEST_F(LircClientsTest, IrexecRunsTheCommandOfTheKey) {
  const std::string ran = FRuntime / "ran";
  const std::string lircrc = FRuntime / "lircrc";
  std::ofstream(lircrc) << "begin\n    prog = irexec\n    button = KEY_VOLUMEUP\n"
                        << "    config = echo volume-up >> " << ran << "\nend\n"
                        << "begin\n    prog = irexec\n    button = KEY_MUTE\n"
                        << "    config = echo mute >> " << ran << "\nend\n";
  QProcessEnvironment environment = FEnvironment;
  environment.insert("LIRC_SOCKET_PATH", QString::fromStdString(FLircPath));
  testsupport::DrivenProgram irexec(IREXEC, {QString::fromStdString(lircrc)}, environment,
                                    kTimeoutMs);
  ASSERT_TRUE(WaitFor([&] { return FLirc->clients() == 1; }, kTimeoutMs)) << Log();
  Tap(16);
  ASSERT_TRUE(WaitFor([&] { return Read(ran) == "volume-up\n"; }, kTimeoutMs)) << Read(ran);
  Tap(13);  // 0x000d = KEY_MUTE
  Tap(17);  // KEY_VOLUMEDOWN: not in the lircrc
  Tap(16);
  EXPECT_TRUE(WaitFor([&] { return Read(ran) == "volume-up\nmute\nvolume-up\n"; }, kTimeoutMs))
      << Read(ran);
}

}  // namespace
