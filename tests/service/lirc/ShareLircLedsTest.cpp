// The program velquon-share itself with its settings file, holding velquon-panel outside the
// usb-vm machine (no input device): Debian's irw reads the remote's keys from its LIRC socket,
// and the LEDs of its rules follow a file and the disks of a fake /proc tree on the panel.

#include "tests/support/DrivenProgram.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using testsupport::WaitFor;

constexpr int kTimeoutMs = 60000;

// Builds one diskstats line in which only the fifth number after the disk's name varies, the count
// of completed writes: DiskStats(2) gives "vda 100 0 0 0 2 0 ...". The reads stay at 100, so a
// rise between two reads of the file can only come from writes.
std::string DiskStats(unsigned writes) {
  return " 252       0 vda 100 0 0 0 " + std::to_string(writes) + " 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

TEST(ShareLircLedsTest, TheProgramGivesIrwTheKeysAndKeepsTheLedsOfItsRules) {
  if (::access("/usr/bin/irw", X_OK) != 0)
    GTEST_SKIP() << "Debian's lirc is not installed (scripts/install-deps installs it)";
  // Declared before the programs, so it is destroyed after them: they have their sockets, log and
  // settings in it.
  testsupport::PrivateDirectory runtime;
  ::chmod(runtime.path().c_str(), 0755);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  testsupport::DrivenProgram panel(VELQUON_PANEL, {"--test-control"}, environment, kTimeoutMs);
  const std::string status = panel.ask("status", "status");
  ASSERT_NE(status.find(" path="), std::string::npos) << panel.log();
  // " path=" is six characters long, and the path is taken up to the end of the reply, so it has
  // to be the last field there.
  const std::string panelPath = status.substr(status.find(" path=") + 6);

  const std::string shared = runtime / "shared", root = runtime / "root", lircd = runtime / "lircd",
                    flag = runtime / "flag";
  ::mkdir(shared.c_str(), 0755);
  std::filesystem::create_directories(root + "/proc");
  std::ofstream(root + "/proc/diskstats") << DiskStats(1);
  std::ofstream(runtime / "share.toml")
      << "lirc-socket = \"" << lircd << "\"\n"
      << "[[led]]\nled = 1\nsource = \"disk\"\ndisks = [\"vda\"]\ninterval-ms = 20\n"
      << "[[led]]\nled = 3\nsource = \"file\"\npath = \"" << flag << "\"\ninterval-ms = 20\n";
  // The service takes its group by name; a group id without an entry gives null here and ends the
  // test before the name is read.
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  testsupport::DrivenProgram service(
      VELQUON_SHARE_PROGRAM,
      {"--panel-socket", QString::fromStdString(panelPath), "--directory",
       QString::fromStdString(shared), "--group", own->gr_name, "--no-input-device", "--settings",
       QString::fromStdString(runtime / "share.toml"), "--system-root",
       QString::fromStdString(root)},
      environment, kTimeoutMs, QString::fromStdString(runtime / "share.log"));
  // Both are needed before a key is tapped: the socket for irw to connect to, and the panel's
  // receiver switched on.
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::filesystem::exists(lircd) &&
               panel.ask("status", "status").find("rc5=1") != std::string::npos;
      },
      kTimeoutMs))
      << service.log();

  testsupport::DrivenProgram irw("/usr/bin/irw", {QString::fromStdString(lircd)}, environment,
                                 kTimeoutMs);
  // irw has to be taken as a client before the first tap, as it is to print that key's line too.
  ASSERT_TRUE(WaitFor([&] { return service.log().find("LIRC client pid") != std::string::npos; },
                      kTimeoutMs))
      << service.log();
  panel.ask("tap 16", "ok");
  EXPECT_EQ(irw.next("0000"), "0000000000000010 00 KEY_VOLUMEUP velquon") << service.log();
  // 17 is 0x11, hence the code ending in 11. The key stays down until the line with repeat count
  // 01 has come.
  panel.ask("press 17", "ok");
  EXPECT_EQ(irw.next("0000"), "0000000000000011 00 KEY_VOLUMEDOWN velquon");
  EXPECT_EQ(irw.next("0000"), "0000000000000011 01 KEY_VOLUMEDOWN velquon");
  panel.ask("release", "ok");

  auto leds = [&] { return panel.ask("leds", "leds "); };
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // the wait begins.
  std::ofstream(flag) << "1\n";
  EXPECT_TRUE(WaitFor([&] { return leds() == "leds 00100"; }, kTimeoutMs, 10)) << leds();
  // Writes on vda: LED 1 flashes while they go on.
  unsigned writes = 1;
  // Each poll rewrites the file with a higher count, 2 at first, so the disk stays busy until a
  // poll catches LED 1 lit beside LED 3.
  EXPECT_TRUE(WaitFor(
      [&] {
        std::ofstream(root + "/proc/diskstats") << DiskStats(++writes);
        return leds() == "leds 10100";
      },
      kTimeoutMs, 10))
      << leds();
  // The count stopped rising with the last poll above, so LED 1 has to go out by itself while LED
  // 3 follows the flag.
  std::ofstream(flag) << "0\n";
  EXPECT_TRUE(WaitFor([&] { return leds() == "leds 00000"; }, kTimeoutMs, 10)) << leds();
  EXPECT_NE(service.log().find("LEDs 1, 3 follow the rules of"), std::string::npos)
      << service.log();

  // Stopped here and not by its destructor, so that the exit code and the removed socket can be
  // checked.
  service.stop();
  EXPECT_EQ(service.exitCode(), 0) << service.log();
  EXPECT_FALSE(std::filesystem::exists(lircd)) << "the socket goes with the service";
}

}  // namespace
