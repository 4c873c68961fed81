// The program velquon-share itself, outside the usb-vm machine: it holds a socket panel (as it
// holds velquon-panel's) instead of the USB panel, offers it in a directory of the test's, shows a
// program's screen on it, and ends on SIGTERM with the panel blank and dark.

#include "emulator/VirtualPanel.h"
#include "server/SocketPanelServer.h"
#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"
#include "tests/service/ProgramReports.h"
#include "tests/support/GlassPicture.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace sp = hid::socketpanel;
using testsupport::Picture;
using testsupport::Shows;
using testsupport::WaitFor;

// The path is built in a std::string because mkdtemp writes the generated name over the six
// trailing X's in place. An empty result means the directory could not be made, so callers must
// test for it. The chmod sets the requested mode outright, since mkdtemp itself creates with 0700
// and the shared directory needs 0755.
std::string MakeDirectory(const char* pattern, mode_t mode) {
  std::string path = std::string("/tmp/") + pattern + "-XXXXXX";
  if (!::mkdtemp(path.data())) return {};
  ::chmod(path.c_str(), mode);
  return path;
}

// A file that cannot be opened yields an empty string, so this can be streamed into a failure
// message even before the log exists.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The one socket in Directory; empty while there is none.
std::string SocketIn(const std::string& directory) {
  // With the error_code overload a directory that cannot be opened gives an empty range instead of
  // an exception, which suits a caller that polls.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (entry.is_socket() && entry.path().filename().string()[0] != '.')
      return entry.path().string();
  return {};
}

TEST(ShareProgramTest, HoldsASocketPanelAndShowsAProgramsScreenOnIt) {
  const std::string held = MakeDirectory("vq-held", 0700),
                    shared = MakeDirectory("vq-shared", 0755);
  ASSERT_FALSE(held.empty() || shared.empty());
  auto model = std::make_shared<emulator::VirtualPanel>();
  sp::SocketPanelServer::Handlers handlers;
  // The handler holds its own reference to the model and feeds it the output reports, so the
  // assertions below can read the glass from it.
  handlers.outputReport = [model](const std::uint8_t* report, std::size_t length) {
    model->feed(report, length);
  };
  sp::SocketPanelServer panel(0x07C0, 0x1501, 8, std::move(handlers));
  std::string error;
  ASSERT_TRUE(panel.start(error, held)) << error;

  // The log lies beside the shared directory, not inside it, which is why it is removed separately
  // at the end.
  const std::string log = shared + ".log";
  // The group is the test's own effective one, which a process may give its files without extra
  // privilege.
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  const pid_t service = ::fork();
  // The child sends its stderr to the log and becomes the service. If exec fails it leaves through
  // _exit, so the copied test process runs none of its exit handlers.
  if (service == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 2);
    ::execl(VELQUON_SHARE_PROGRAM, VELQUON_SHARE_PROGRAM, "--panel-socket", held.c_str(),
            "--directory", shared.c_str(), "--group", own->gr_name, "--no-input-device",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(WaitFor([&] { return panel.isConnected() && !SocketIn(shared).empty(); }, 60000))
      << ReadFile(log);
  // exec keeps the process id, so a match shows that the panel's client is the forked program
  // itself.
  EXPECT_EQ(panel.clientPid(), service);

  sp::FrameChannel program(testsupport::Connect(SocketIn(shared)));
  sp::Frame frame;
  ASSERT_EQ(program.receive(frame, 30000), sp::FrameChannel::Status::Frame) << ReadFile(log);
  EXPECT_GE(sp::decodeWelcome(frame), sp::kScreenMessagesVersion);
  ASSERT_EQ(program.receive(frame, 30000), sp::FrameChannel::Status::Frame);
  EXPECT_EQ(sp::decodeVisibility(frame), false) << "shown once it drew";
  testsupport::ProgramReports drawer;
  const protocol::PageFrame picture = Picture({{0, 0}, {127, 63}, {40, 20}});
  for (const protocol::Report& report : drawer.attach(picture))
    ASSERT_TRUE(program.send(sp::encodeFrame(sp::FrameKind::Report, report.data(), 8), 30000));
  // The frame end marks the picture as whole, after the last of its reports.
  ASSERT_TRUE(program.send(sp::encodeFrameEnd(), 30000));
  ASSERT_EQ(program.receive(frame, 30000), sp::FrameChannel::Status::Frame);
  EXPECT_EQ(sp::decodeVisibility(frame), true);
  EXPECT_TRUE(WaitFor([&] { return Shows(*model, picture); }, 30000)) << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("holds screen"), std::string::npos) << ReadFile(log);

  ::kill(service, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(service, &status, 0), service);
  // A process killed by SIGTERM would fail WIFEXITED, so this demands that the signal is handled
  // and ends in exit code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadFile(log);
  EXPECT_TRUE(Shows(*model, {})) << "the end sequence";
  EXPECT_FALSE(model->isLcdModeOn());
  panel.stop();
  std::filesystem::remove_all(held);
  std::filesystem::remove_all(shared);
  std::filesystem::remove(log);
}

}  // namespace
