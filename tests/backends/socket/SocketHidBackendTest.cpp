// The local-socket HID backend, a program's side of a virtual panel: listing panels in a directory
// that must be fit, opening one and talking to it, the changes it tells of, stale sockets, the peer
// check, and panels that misbehave.

#include "backends/socket/SocketHidBackend.h"
#include "server/SocketPanelServer.h"
#include "socket/SocketFraming.h"
#include "socket/SocketPanelName.h"
#include "tests/support/ByteList.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/ServerEvents.h"
#include "tests/support/SocketBackendFixture.h"
#include "tests/support/StalledPanelWrites.h"
#include "tests/support/Stopwatch.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace hid;
using namespace hid::socketpanel;
using testsupport::AddressOf;
using testsupport::Bytes;
using testsupport::ExpectGivenUpInTime;
using testsupport::kOtherUser;
using testsupport::Listen;
using testsupport::OtherUserTest;
using testsupport::PanelFile;
using testsupport::PrivateDirectory;
using testsupport::SendRaw;
using testsupport::SocketBackendTest;
using testsupport::Stopwatch;
using testsupport::UntilAWriteFails;
using testsupport::WaitFor;

namespace {

// A pid that no process has: a child's after it has been reaped.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(SocketHidBackend, AnUnfitDirectoryListsNothingAndOpensNothing) {
  PrivateDirectory base;
  const std::string directory = base / "panels";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  SocketPanelServer server(0x07C0, 0x1501, 8, {});
  std::string error;
  ASSERT_TRUE(server.start(error, directory)) << error;
  SocketHidBackend backend(directory);
  const std::vector<InterfaceInfo> listed = backend.enumerate();
  ASSERT_EQ(listed.size(), 1u);

  ASSERT_EQ(::chmod(directory.c_str(), 0770), 0);
  EXPECT_TRUE(backend.enumerate().empty()) << "group access: nothing is listed";
  EXPECT_FALSE(backend.open(listed[0], error));
  EXPECT_NE(error.find("mode 0770"), std::string::npos) << error;
  ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
  EXPECT_EQ(backend.enumerate().size(), 1u);

  SocketPanelServer second(0x07C0, 0x1501, 8, {});
  ASSERT_EQ(::chmod(directory.c_str(), 0707), 0);
  EXPECT_FALSE(second.start(error, directory));
  EXPECT_NE(error.find("mode 0707"), std::string::npos) << error;
  ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
}

// ---- listing and talking to a panel --------------------------------------------------------

TEST_F(SocketBackendTest, APanelIsListedOpenedAndTalkedToBothWays) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  const std::string path = Start(server);
  const auto name = parsePanelName(path.substr(path.rfind('/') + 1));
  ASSERT_TRUE(name) << path;
  EXPECT_EQ(name->pid, ::getpid());
  EXPECT_EQ(path.substr(0, path.rfind('/')), Directory.path());
  const InterfaceInfo info = Only();
  EXPECT_EQ(info.path, path);
  EXPECT_EQ(info.vendorId, 0x07C0);
  EXPECT_EQ(info.productId, 0x1501);
  EXPECT_EQ(info.origin, "socket");
  EXPECT_EQ(Backend.capabilities(info).InputReportByteLength, 8);
  EXPECT_EQ(Backend.accessProblem(info), "");

  std::string error;
  std::unique_ptr<Connection> connection = Backend.open(info, error);
  ASSERT_TRUE(connection) << error;
  EXPECT_TRUE(WaitFor([&] { return server.isConnected(); }));

  const auto output = Bytes({0x04, 0x01, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(connection->write(output.data(), output.size()));
  ASSERT_TRUE(WaitFor([&] { return Events.ReportCount() == 1; }));
  EXPECT_EQ(Events.Reports[0], output);

  const auto input = Bytes({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0});
  EXPECT_TRUE(server.sendInput(input.data(), input.size()));
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8), input);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 20), 0) << "nothing more: a timeout";

  EXPECT_FALSE(connection->write(output.data(), 0)) << "no report, nothing framed";
  std::vector<std::uint8_t> huge(kMaxPayload + 1, 0x05);
  EXPECT_FALSE(connection->write(huge.data(), huge.size()));
  EXPECT_TRUE(connection->write(output.data(), output.size())) << "the connection stays whole";

  connection.reset();
  EXPECT_TRUE(WaitFor([&] { return !server.isConnected(); })) << "closing lets go of the panel";
  EXPECT_EQ(server.offerCount(), 1) << "a program that lets go is no fault: same name";
}

TEST_F(SocketBackendTest, StartingAndQuittingAPanelAreChangesWithNewPaths) {
  std::atomic<int> changes{0};
  // Removed before Changes goes: the backend's watcher may tell of a change at any time.
  const int listener = Backend.addChangeListener([&] { ++changes; });
  std::string firstPath;
  {
    SocketPanelServer server(0x07C0, 0x1501, 8, {});
    firstPath = Start(server);
    EXPECT_TRUE(WaitFor([&] { return changes > 0; })) << "starting is a plug-in";
    EXPECT_EQ(Only().path, firstPath);
    changes = 0;
  }
  EXPECT_TRUE(WaitFor([&] { return changes > 0; })) << "quitting is an unplug";
  EXPECT_TRUE(Backend.enumerate().empty());
  struct stat gone {};
  EXPECT_NE(::lstat(firstPath.c_str(), &gone), 0) << "the socket is removed";

  SocketPanelServer again(0x07C0, 0x1501, 8, {});
  EXPECT_NE(Start(again), firstPath) << "each plug-in is a new interface";
  Backend.removeChangeListener(listener);
}

TEST_F(SocketBackendTest, PanelsAreListedInTheOrderTheyWereOffered) {
  SocketPanelServer first(0x07C0, 0x1501, 8, {}), second(0x07C0, 0x1500, 8, {});
  const std::string firstPath = Start(first);
  const std::string secondPath = Start(second);
  const std::vector<InterfaceInfo> listed = Backend.enumerate();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, firstPath);
  EXPECT_EQ(listed[1].path, secondPath);
  EXPECT_EQ(listed[1].productId, 0x1500);
}

TEST_F(SocketBackendTest, StaleSocketsAreNotListedOrFailToOpenAtOnce) {
  // Left behind by a program that is gone: not listed.
  const int dead = Listen(Directory / PanelFile(GonePid()));
  ::close(dead);
  // Of a running program that no longer listens: listed, but opening fails at once.
  const int closed = Listen(Directory / PanelFile(::getpid(), 99));
  ::close(closed);
  // Of a program that has ended but not been reaped yet (a zombie): gone all the same.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ASSERT_TRUE(WaitFor([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
           info.si_pid == zombie;
  }));
  const int zombieSocket = Listen(Directory / PanelFile(zombie));
  ::close(zombieSocket);
  // Other files are never listed.
  ASSERT_EQ(
      ::close(::open((Directory / PanelFile(::getpid(), 98)).c_str(), O_CREAT | O_WRONLY, 0600)),
      0);
  ASSERT_EQ(::symlink((Directory / PanelFile(::getpid(), 99)).c_str(),
                      (Directory / PanelFile(::getpid(), 97)).c_str()),
            0);

  const InterfaceInfo info = Only();
  EXPECT_EQ(info.path, Directory / PanelFile(::getpid(), 99));
  ::waitpid(zombie, nullptr, 0);
  std::string error;
  // Refused at the connect, not waited for: a wait for the greeting ends "did not answer".
  EXPECT_FALSE(Backend.open(info, error));
  EXPECT_NE(error.find("does not answer: its program has gone"), std::string::npos) << error;

  // A new panel clears away what programs that are gone left behind.
  SocketPanelServer server(0x07C0, 0x1501, 8, {});
  Start(server);
  struct stat status {};
  EXPECT_NE(::lstat((Directory / PanelFile(GonePid())).c_str(), &status), 0);
}

TEST_F(SocketBackendTest, APanelThatNeverGreetsFailsToOpenInBoundedTime) {
  const int silent = Listen(Directory / PanelFile());  // listens, never accepts
  std::string error;
  Stopwatch timer;
  timer.start();
  EXPECT_FALSE(Backend.open(Only(), error));
  EXPECT_LT(timer.elapsed(), 10 * SocketHidBackend::kHandshakeTimeoutMs)
      << "the open waits on and on for a greeting";
  EXPECT_NE(error.find("did not answer within"), std::string::npos) << error;
  ::close(silent);
}

// ---- panels that misbehave, as seen by the program ------------------------------------------

class FakePanelTest : public SocketBackendTest {
 protected:
  // A panel that hears the program's hello, greets and then does whatever the test makes it do.
  std::unique_ptr<Connection> OpenFake(std::uint8_t version = kProtocolVersion) {
    Listening = Listen(Directory / PanelFile());
    std::thread acceptor([this, version] {
      Peer = ::accept4(Listening, nullptr, nullptr, SOCK_CLOEXEC);
      char hello[3] = {};
      EXPECT_EQ(::recv(Peer, hello, sizeof hello, MSG_WAITALL), 3);
      EXPECT_EQ(std::string(hello, 3), std::string("H\x01U", 3))
          << "a program that comes to use it";
      SendRaw(Peer, encodeWelcome(version));
    });
    std::string error;
    std::unique_ptr<Connection> connection = Backend.open(Only(), error);
    acceptor.join();
    EXPECT_TRUE(connection) << error;
    return connection;
  }
  // Reads at the panel's end until it has decoded at least count frames, into frames in order.
  void ReceiveFrames(std::size_t count, std::vector<Frame>& frames) {
    FrameDecoder decoder;
    while (frames.size() < count) {
      pollfd entry{Peer, POLLIN, 0};
      ASSERT_EQ(::poll(&entry, 1, 5000), 1);
      std::uint8_t buffer[512];
      const ssize_t received = ::recv(Peer, buffer, sizeof buffer, 0);
      ASSERT_GT(received, 0);
      decoder.append(buffer, static_cast<std::size_t>(received));
      while (std::optional<Frame> frame = decoder.next()) frames.push_back(*frame);
    }
  }
  void TearDown() override {
    if (Peer >= 0) ::close(Peer);
    if (Listening >= 0) ::close(Listening);
  }
  int Listening = -1;
  int Peer = -1;
};

struct BrokenStreamCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool close;  // the panel closes its end after the bytes
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const BrokenStreamCase& c, std::ostream* out) {
  *out << c.name;
}

class BrokenStreamTest : public FakePanelTest,
                         public ::testing::WithParamInterface<BrokenStreamCase> {};

TEST_P(BrokenStreamTest, MalformedFramesEndOfStreamAndHalfReportsEndTheConnection) {
  const BrokenStreamCase& c = GetParam();
  std::atomic<int> changes{0};
  const int listener = Backend.addChangeListener([&] { ++changes; });
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  if (!c.bytes.empty()) SendRaw(Peer, c.bytes);
  if (c.close) ::close(std::exchange(Peer, -1));
  std::uint8_t buffer[8];
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), -1);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), -1) << "and stays failed";
  const auto report = Bytes({0x04, 0x01, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(connection->write(report.data(), report.size()));
  EXPECT_TRUE(WaitFor([&] { return changes > 0; })) << "the controllers look again";
  Backend.removeChangeListener(listener);
  if (Peer >= 0) {
    // The program's end was shut down: the panel sees the connection closed.
    char byte;
    EXPECT_EQ(::recv(Peer, &byte, 1, 0), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenStreamTest,
    ::testing::Values(
        BrokenStreamCase{"AFrameWithNoPayload", Bytes({'R', 0}), false},
        BrokenStreamCase{"AFrameOverTheCap", Bytes({'R', 65}), false},
        BrokenStreamCase{"AFrameOfAnUnknownKind", Bytes({'?', 8, 1, 2, 3, 4, 5, 6, 7, 8}), false},
        BrokenStreamCase{"ASecondWelcome", encodeWelcome(), false},
        BrokenStreamCase{"TheEndOfTheStream", {}, true},
        BrokenStreamCase{"APanelThatVanishesMidReport", Bytes({'R', 8, 0x0C, 0x14}), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakePanelTest, AReportBeforeTheEndOfTheStreamIsStillRead) {
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  const auto report = Bytes({0x0C, 0x15, 0x60, 0, 0, 0, 0, 0});
  SendRaw(Peer, encodeFrame(FrameKind::Report, report.data(), report.size()));
  ::close(std::exchange(Peer, -1));
  std::uint8_t buffer[8];
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8), report);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), -1);
}

// A reader that looks without waiting (LCDd's module, at every flush) asks first, and is told
// that nothing waits without a read; whatever comes after a read that found nothing is told.
TEST_F(FakePanelTest, WhetherInputMayWaitIsToldWithoutMissingWhatComes) {
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  std::uint8_t buffer[8];
  connection->inputMayWait();  // the first look starts the watch
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 0);
  EXPECT_FALSE(connection->inputMayWait()) << "an empty socket, just read";

  const auto first = Bytes({0x0C, 0x15, 0x60, 0, 0, 0, 0, 0});
  const auto second = Bytes({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0});
  std::vector<std::uint8_t> both = encodeFrame(FrameKind::Report, first.data(), first.size());
  const std::vector<std::uint8_t> next =
      encodeFrame(FrameKind::Report, second.data(), second.size());
  both.insert(both.end(), next.begin(), next.end());
  SendRaw(Peer, both);
  ASSERT_TRUE(WaitFor([&] { return connection->inputMayWait(); }));
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8), first);
  ASSERT_TRUE(connection->inputMayWait()) << "the second came in the same read";
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8), second);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 0) << "nothing more";
  EXPECT_FALSE(connection->inputMayWait());

  ::close(std::exchange(Peer, -1));
  ASSERT_TRUE(WaitFor([&] { return connection->inputMayWait(); })) << "the end is told too";
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), -1);
}

TEST_F(FakePanelTest, ReportsWrittenTogetherArriveAsFramesInOrder) {
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  std::vector<std::uint8_t> reports;
  for (std::uint8_t n = 0; n < 200; ++n)
    reports.insert(reports.end(), {0x05, 0x81, n, 0, 0, 0, 0, 0});
  EXPECT_EQ(connection->writeEach(reports.data(), 8, 200), 200u);
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(ReceiveFrames(reports.size() / 8, frames));
  std::vector<std::uint8_t> payloads;
  for (const Frame& frame : frames) {
    EXPECT_EQ(frame.kind, FrameKind::Report);
    payloads.insert(payloads.end(), frame.payload.begin(), frame.payload.end());
  }
  EXPECT_EQ(payloads, reports);
  // A report too long for a frame is not sent, nor are the others with it.
  std::vector<std::uint8_t> tooLong(2 * (kMaxPayload + 1));
  EXPECT_EQ(connection->writeEach(tooLong.data(), kMaxPayload + 1, 2), 0u);
}

// A picture's reports and then its end mark, to a panel that knows screens; to one of the first
// version the reports alone. A picture with a report too long for a frame sends nothing, no mark.
TEST_F(FakePanelTest, APictureArrivesAsItsReportsAndThenItsEndMark) {
  struct Case {
    std::uint8_t version;
    std::vector<FrameKind> expected;
  };
  const Case cases[] = {
      {kProtocolVersion, {FrameKind::Report, FrameKind::Report, FrameKind::FrameEnd}},
      {1, {FrameKind::Report, FrameKind::Report}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    std::unique_ptr<Connection> connection = OpenFake(c.version);
    ASSERT_TRUE(connection);
    const std::vector<std::uint8_t> reports = {0x05, 0x81, 1, 0, 0, 0, 0, 0,
                                               0x05, 0x81, 2, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> tooLong(2 * (kMaxPayload + 1));
    bool marked = true;
    EXPECT_EQ(connection->writePicture(tooLong.data(), kMaxPayload + 1, 2, marked), 0u);
    EXPECT_FALSE(marked);
    EXPECT_EQ(connection->writePicture(reports.data(), 8, 2, marked), 2u);
    EXPECT_TRUE(marked);
    // A mark after them: the frames that came before it are the picture's and only those.
    ASSERT_TRUE(connection->write(reports.data(), 8));
    std::vector<Frame> frames;
    ASSERT_NO_FATAL_FAILURE(ReceiveFrames(c.expected.size() + 1, frames));
    ASSERT_EQ(frames.size(), c.expected.size() + 1);
    std::vector<FrameKind> kinds;
    for (std::size_t i = 0; i < c.expected.size(); ++i) kinds.push_back(frames[i].kind);
    EXPECT_EQ(kinds, c.expected);
    EXPECT_EQ(frames[0].payload, std::vector<std::uint8_t>(reports.begin(), reports.begin() + 8));
    EXPECT_EQ(frames[1].payload, std::vector<std::uint8_t>(reports.begin() + 8, reports.end()));
    ::close(std::exchange(Peer, -1));
    ::close(std::exchange(Listening, -1));
    connection.reset();
    std::filesystem::remove(Directory / PanelFile());
  }
}

TEST_F(FakePanelTest, AStuckPanelFailsTheWriteInBoundedTimeAndLaterWritesAtOnce) {
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  const auto report = Bytes({0x05, 0x86, 1, 2, 3, 4, 5, 6});
  int written = 0;
  const std::int64_t failing =
      UntilAWriteFails([&] { return connection->write(report.data(), report.size()); }, written);
  EXPECT_GT(written, 0);
  ExpectGivenUpInTime(failing);
  // The panel takes everything now: a connection that tried the timed-out panel again would get
  // its write through (or wait for it once more); one that is over fails it without trying.
  std::vector<std::uint8_t> drained(64 * 1024);
  while (::recv(Peer, drained.data(), drained.size(), MSG_DONTWAIT) > 0) {
  }
  EXPECT_FALSE(connection->write(report.data(), report.size()))
      << "a connection that timed out fails at once";
  std::uint8_t buffer[8];
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 100), -1);
}

// ---- peers of another user -------------------------------------------------------------------

TEST_F(OtherUserTest, TheProgramRefusesAPanelOfAnotherUser) {
  // The socket is made by root (so its file looks like this user's), but listened on by another
  // user: the kernel gives the listener's credentials to whoever connects.
  const std::string path = Directory / PanelFile(::getpid(), 7);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::listen(fd, 4) != 0)
      ::_exit(3);
    [[maybe_unused]] ssize_t io = ::write(ready[1], "r", 1);
    const int peer = ::accept(fd, nullptr, nullptr);
    const std::vector<std::uint8_t> welcome = encodeWelcome();
    io = ::send(peer, welcome.data(), welcome.size(), MSG_NOSIGNAL);
    char byte;
    io = ::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::string error;
  EXPECT_FALSE(Backend.open(Only(), error));
  EXPECT_NE(error.find("is refused: the peer (pid " + std::to_string(child) +
                       ") runs as user 65534, not as user 0"),
            std::string::npos)
      << error;
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(OtherUserTest, SocketsOfAnotherUserAreNotListed) {
  const int fd = Listen(Directory / PanelFile());
  ASSERT_EQ(::chown((Directory / PanelFile()).c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_TRUE(Backend.enumerate().empty());
  ::close(fd);
}
