// The panel's side of a virtual panel on a local socket: one program at a time, a listing that only
// asks, the order in which programs and their frames are taken, one server a path, programs that
// misbehave, a program that floods, and a program of another user.

#include "backends/socket/SocketHidBackend.h"
#include "server/SocketPanelServer.h"
#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"
#include "tests/support/ByteList.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/ServerEvents.h"
#include "tests/support/SocketBackendFixture.h"
#include "tests/support/Stopwatch.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace hid;
using namespace hid::socketpanel;
using testsupport::Bytes;
using testsupport::Connect;
using testsupport::Listen;
using testsupport::OtherUserTest;
using testsupport::PanelFile;
using testsupport::SendRaw;
using testsupport::SocketBackendTest;
using testsupport::Stopwatch;
using testsupport::WaitFor;

// ---- programs taken one at a time, and one server a path ----------------------------------

TEST_F(SocketBackendTest, ASecondProgramIsRefusedWhileOneHoldsThePanel) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  Start(server);
  const InterfaceInfo info = Only();
  std::string error;
  std::unique_ptr<Connection> first = Backend.open(info, error);
  ASSERT_TRUE(first) << error;
  SocketHidBackend otherProgram(Directory.path());
  EXPECT_FALSE(otherProgram.open(info, error));
  EXPECT_NE(error.find("in use by another program (pid " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << error;
  const auto report = Bytes({0x0C, 0x01, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(first->write(report.data(), report.size())) << "the holder is not disturbed";
  first.reset();
  ASSERT_TRUE(WaitFor([&] { return !server.isConnected(); }));
  EXPECT_TRUE(otherProgram.open(info, error)) << error;
}

// A listing (velquon list) asks each panel whether it may be used: it is answered as a program
// would be, but it takes no free panel (no holder comes and goes, the name stays) and is no second
// program of a held one (nobody is told of it).
TEST_F(SocketBackendTest, AListingAsksWithoutTakingThePanelOrBeingASecondProgram) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  Start(server);
  const InterfaceInfo info = Only();
  const auto connections = [&] {
    std::lock_guard lock(Events.Mutex);
    return Events.Connections;
  };
  EXPECT_EQ(Backend.useProblem(info), "") << "free";
  std::string error;
  std::unique_ptr<Connection> holder = Backend.open(info, error);
  ASSERT_TRUE(holder) << error;
  // The server answers in order: whatever the listing did is told before the holder came.
  ASSERT_TRUE(WaitFor([&] { return !connections().empty(); }));
  EXPECT_EQ(connections(), std::vector<bool>{true}) << "the listing held the panel at no time";
  EXPECT_EQ(server.offerCount(), 1);

  const std::string inUse = "in use by another program (pid " + std::to_string(::getpid()) + ")";
  const std::string listed = Backend.useProblem(info);
  EXPECT_NE(listed.find(inUse), std::string::npos) << listed;
  SocketHidBackend otherProgram(Directory.path());
  EXPECT_FALSE(otherProgram.open(info, error));
  EXPECT_NE(error.find(inUse), std::string::npos) << error;
  ASSERT_TRUE(WaitFor([&] { return !Events.AllNotices().empty(); }));
  EXPECT_EQ(Events.AllNotices(), "refused a second program: the virtual panel is " + inUse + "\n")
      << "the program that came to use it, not the listing";
  const auto report = Bytes({0x0C, 0x01, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(holder->write(report.data(), report.size())) << "the holder is not disturbed";
  EXPECT_TRUE(server.isConnected());

  // A program that does not say what it comes for (one of the protocol before) is told so.
  holder.reset();
  ASSERT_TRUE(WaitFor([&] { return !server.isConnected(); }));
  const int old = Connect(server.socketPath(), false);
  ASSERT_GE(old, 0);
  SendRaw(old, Bytes({'R', 8, 0x04, 0x01, 0, 0, 0, 0, 0, 0}));
  FrameChannel channel(old);
  Frame frame;
  ASSERT_EQ(channel.receive(frame, 5000), FrameChannel::Status::Frame);
  EXPECT_EQ(frame.kind, FrameKind::Refusal);
  EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()),
            "the program did not say hello (panel protocol 2)");
  EXPECT_FALSE(server.isConnected());
}

// A program whose connection broke while the panel was stopped (its writes timed out) connects
// again at once; the panel, running again, still has the old connection's last reports and its
// end to read. It reads them before it answers the newcomer, which it then takes.
TEST_F(SocketBackendTest, AProgramComingBackWhileItsOldConnectionIsStillReadIsTaken) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inHandler = false, goOn = false;
  std::size_t reports = 0;
  SocketPanelServer server(0x07C0, 0x1501, 8,
                           {[&](const std::uint8_t*, std::size_t) {
                              std::unique_lock lock(mutex);
                              if (reports++ == 0) {  // the panel is held up at the first report
                                inHandler = true;
                                changed.notify_all();
                                changed.wait(lock, [&] { return goOn; });
                              }
                            },
                            {},
                            {}});
  const std::string path = Start(server);
  const LocalConnection first = connectLocal(path);
  ASSERT_EQ(first.step, LocalConnection::Step::Connected);
  auto old = std::make_unique<FrameChannel>(first.fd);
  ASSERT_TRUE(old->send(encodeHello(Purpose::Use), 5000));
  Frame greeting;
  ASSERT_EQ(old->receive(greeting, 5000), FrameChannel::Status::Frame);
  ASSERT_EQ(greeting.kind, FrameKind::Welcome);
  // More reports than the panel reads at one wake-up, in one go, and the connection closed.
  const auto report = Bytes({0x04, 0x01, 0, 0, 0, 0, 0, 0});
  const std::vector<std::uint8_t> one =
      encodeFrame(FrameKind::Report, report.data(), report.size());
  const std::size_t sent = 3 * SocketPanelServer::kMaxFramesPerWake;
  std::vector<std::uint8_t> all;
  for (std::size_t i = 0; i < sent; ++i) all.insert(all.end(), one.begin(), one.end());
  ASSERT_TRUE(old->send(all, 5000));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inHandler; }));
  }
  old.reset();
  // The program is back (its connection waits to be accepted) while the panel still reads.
  const LocalConnection again = connectLocal(path);
  ASSERT_EQ(again.step, LocalConnection::Step::Connected);
  FrameChannel back(again.fd);
  ASSERT_TRUE(back.send(encodeHello(Purpose::Use), 5000));
  {
    std::lock_guard lock(mutex);
    goOn = true;
  }
  changed.notify_all();
  Frame frame;
  ASSERT_EQ(back.receive(frame, 5000), FrameChannel::Status::Frame);
  EXPECT_EQ(frame.kind, FrameKind::Welcome)
      << std::string(frame.payload.begin(), frame.payload.end());
  std::lock_guard lock(mutex);
  EXPECT_EQ(reports, sent) << "every report of the old connection was read";
}

TEST_F(SocketBackendTest, ReportsReadBeyondAWakeUpsShareAreHandledWithoutMoreComing) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  const std::string path = Start(server);
  const LocalConnection connection = connectLocal(path);
  ASSERT_EQ(connection.step, LocalConnection::Step::Connected);
  FrameChannel program(connection.fd);
  ASSERT_TRUE(program.send(encodeHello(Purpose::Use), 5000));
  Frame greeting;
  ASSERT_EQ(program.receive(greeting, 5000), FrameChannel::Status::Frame);
  // Frames of 11 bytes in one go: the share of a wake-up ends inside what one read of the
  // socket took in, with the rest already read and nothing more to come; the connection stays.
  const auto report = Bytes({0x04, 0x01, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<std::uint8_t> one =
      encodeFrame(FrameKind::Report, report.data(), report.size());
  const std::size_t sent = SocketPanelServer::kMaxFramesPerWake + 20;
  std::vector<std::uint8_t> all;
  for (std::size_t i = 0; i < sent; ++i) all.insert(all.end(), one.begin(), one.end());
  ASSERT_TRUE(program.send(all, 5000));
  EXPECT_TRUE(WaitFor([&] { return Events.ReportCount() == sent; }))
      << Events.ReportCount() << " of " << sent;
}

TEST_F(SocketBackendTest, ASecondServerOnTheSamePathIsRefusedAStaleOneReplaced) {
  const std::string name = PanelFile(::getpid(), 4242);
  SocketPanelServer first(0x07C0, 0x1501, 8, {});
  Start(first, name);
  SocketPanelServer second(0x07C0, 0x1501, 8, {});
  std::string error;
  EXPECT_FALSE(second.start(error, Directory.path(), name));
  EXPECT_NE(error.find("another virtual panel already answers"), std::string::npos) << error;
  EXPECT_EQ(first.socketPath(), Directory / name) << "the first one is untouched";

  const int stale = Listen(Directory / PanelFile(::getpid(), 4343));
  ::close(stale);
  SocketPanelServer third(0x07C0, 0x1501, 8, {});
  EXPECT_TRUE(third.start(error, Directory.path(), PanelFile(::getpid(), 4343))) << error;
  InterfaceInfo info;
  info.path = third.socketPath();
  EXPECT_EQ(info.path, Directory / PanelFile(::getpid(), 4343));
  EXPECT_TRUE(Backend.open(info, error)) << "the stale socket was replaced: " << error;
}

// ---- programs that misbehave, as seen by the panel -------------------------------------------

TEST_F(SocketBackendTest, AProgramSendingAMalformedFrameIsCutOffAndThePanelOffersItselfAnew) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  const std::string firstPath = Start(server);
  const int program = Connect(firstPath);
  ASSERT_GE(program, 0);
  ASSERT_TRUE(WaitFor([&] { return server.isConnected(); }));
  const auto good = Bytes({'R', 2, 0x0C, 0x01});
  SendRaw(program, good);
  SendRaw(program, Bytes({'R', 200}));
  // The notice is the last thing the server does when it cuts a program off: once it is there,
  // the new name is too.
  ASSERT_TRUE(WaitFor([&] { return Events.AllNotices().find("malformed") != std::string::npos; }))
      << Events.AllNotices();
  EXPECT_EQ(server.offerCount(), 2);
  EXPECT_FALSE(server.isConnected());
  EXPECT_NE(server.socketPath(), firstPath) << "a new name: the program sees unplug and plug-in";
  EXPECT_EQ(Only().path, server.socketPath());
  EXPECT_EQ(Events.ReportCount(), 1u) << "the good report before it was taken in";
  // The program's end is closed: it reads the welcome, then the end of the stream.
  FrameChannel channel(program);
  Frame frame;
  EXPECT_EQ(channel.receive(frame, 2000), FrameChannel::Status::Frame);
  EXPECT_EQ(frame.kind, FrameKind::Welcome);
  EXPECT_EQ(channel.receive(frame, 2000), FrameChannel::Status::Closed);
}

TEST_F(SocketBackendTest, AProgramThatVanishesMidReportJustLetsGo) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  const std::string path = Start(server);
  const int program = Connect(path);
  ASSERT_TRUE(WaitFor([&] { return server.isConnected(); }));
  SendRaw(program, Bytes({'R', 8, 0x05, 0x86}));
  ::close(program);
  ASSERT_TRUE(WaitFor([&] { return !server.isConnected(); }));
  EXPECT_EQ(Events.ReportCount(), 0u) << "half a report is no report";
  EXPECT_EQ(server.offerCount(), 1);
  std::string error;
  EXPECT_TRUE(Backend.open(Only(), error)) << "the next program attaches: " << error;
}

TEST_F(SocketBackendTest, AProgramThatReadsNothingIsCutOffInBoundedTime) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  const int program = Connect(Start(server));
  ASSERT_TRUE(WaitFor([&] { return server.isConnected(); }));
  const auto key = Bytes({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0});
  Stopwatch timer;
  timer.start();
  while (server.sendInput(key.data(), key.size()))
    ASSERT_LT(timer.elapsed(), 30000) << "the program reads nothing: sends must start failing";
  EXPECT_TRUE(WaitFor([&] { return server.offerCount() == 2; })) << "and the panel resets";
  EXPECT_FALSE(server.sendInput(key.data(), key.size()));
  ::close(program);
}

namespace {

// Whether the thread tid of this process sleeps in a wait (state S): blocked in a send that has no
// room, or in a join.
bool Asleep(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && stat.compare(end, 3, ") S") == 0;
}

// A server whose report handler can hold the server's thread: while it is held, a program's frames
// pile up in the socket, and what the server does once it is let go is counted in frames.
struct HeldServer {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Holding = false;  // the next report holds the server's thread until LetGo()
  bool Held = false;
  long Reports = 0;
  long ReportsAtRefusal = -1;  // when the server refused the second program

  SocketPanelServer::Handlers Handlers() {
    return {[this](const std::uint8_t*, std::size_t) {
              std::unique_lock lock(Mutex);
              ++Reports;
              if (!Holding) return;
              Held = true;
              Changed.notify_all();
              Changed.wait(lock, [this] { return !Holding; });
              Held = false;
            },
            {},
            [this](const std::string& what) {
              std::lock_guard lock(Mutex);
              if (what.find("refused a second program") != std::string::npos)
                ReportsAtRefusal = Reports;
            }};
  }
  // The next report holds the server's thread.
  void HoldNext() {
    std::lock_guard lock(Mutex);
    Holding = true;
  }
  // Until the server's thread is held; the reports taken in so far, the held one included.
  long WaitUntilHeld() {
    std::unique_lock lock(Mutex);
    EXPECT_TRUE(Changed.wait_for(lock, std::chrono::seconds(60), [this] { return Held; }))
        << "no report came to hold the server at";
    return Reports;
  }
  void LetGo() {
    std::lock_guard lock(Mutex);
    Holding = false;
    Changed.notify_all();
  }
  long Count() {
    std::lock_guard lock(Mutex);
    return Reports;
  }
};

// A program that sends frames as fast as the socket takes them, on a thread of its own, until
// the socket is shut down; counts the frames that went in.
struct Flooder {
  explicit Flooder(int fd) : Fd(fd) {
    Thread = std::thread([this] {
      Tid = ::gettid();
      std::vector<std::uint8_t> burst;
      const auto frame = Bytes({'R', 8, 0x05, 0x86, 1, 2, 3, 4, 5, 6});
      for (int i = 0; i < 400; ++i) burst.insert(burst.end(), frame.begin(), frame.end());
      while (::send(Fd, burst.data(), burst.size(), MSG_NOSIGNAL) == ssize_t(burst.size()))
        Frames += 400;
    });
  }
  ~Flooder() {
    End();
    ::close(Fd);
  }
  // Ends the flood: the program shuts its end of the socket.
  void End() {
    ::shutdown(Fd, SHUT_RDWR);
    if (Thread.joinable()) Thread.join();
  }
  // Until the socket is full: the flooder is blocked in a send and many frames wait in it.
  bool WaitUntilFull(long atLeast) {
    return WaitFor([&] { return Tid > 0 && Asleep(Tid) && Frames >= atLeast; }, 60000, 5);
  }
  int Fd;
  std::atomic<pid_t> Tid{0};
  std::atomic<long> Frames{0};
  std::thread Thread;
};

}  // namespace

// The server takes a bounded share of a program's frames per wake-up: a program that sends without
// pause delays the answer to another program and a request to stop by one share at most. Counted
// in frames: while the server is held in its report handler, the flooding program fills the socket,
// the second program connects or the stop is asked for, and then the server is let go.
TEST_F(SocketBackendTest, AFloodingProgramStarvesNeitherANewProgramNorTheStop) {
  const long share = SocketPanelServer::kMaxFramesPerWake;
  HeldServer held;
  auto server = std::make_unique<SocketPanelServer>(0x07C0, 0x1501, 8, held.Handlers());
  const std::string path = Start(*server);
  struct LetGoAtTheEnd {
    HeldServer& Held;
    ~LetGoAtTheEnd() { Held.LetGo(); }
  } letGo{held};
  const int program = Connect(path);
  ASSERT_GE(program, 0);
  ASSERT_TRUE(WaitFor([&] { return server->isConnected(); }));

  held.HoldNext();
  Flooder flood(program);
  const long heldAt = held.WaitUntilHeld();
  ASSERT_TRUE(flood.WaitUntilFull(4 * share)) << flood.Frames << " frames sent";
  const int second = Connect(path);
  ASSERT_GE(second, 0);
  FrameChannel channel(second);
  held.LetGo();
  // The answer, or many more frames than one share taken in without it.
  WaitFor(
      [&] {
        std::lock_guard lock(held.Mutex);
        return held.ReportsAtRefusal >= 0 || held.Reports - heldAt > 4 * share;
      },
      60000, 1);
  {
    std::lock_guard lock(held.Mutex);
    ASSERT_GE(held.ReportsAtRefusal, 0) << "the second program had no answer while the server "
                                        << "took in " << held.Reports - heldAt << " frames";
    EXPECT_LE(held.ReportsAtRefusal - heldAt, share)
        << "the second program waited for " << held.ReportsAtRefusal - heldAt << " frames";
  }
  Frame frame;
  ASSERT_EQ(channel.receive(frame, 60000), FrameChannel::Status::Frame);
  EXPECT_EQ(frame.kind, FrameKind::Refusal);

  held.HoldNext();
  const long stopHeldAt = held.WaitUntilHeld();
  ASSERT_TRUE(flood.WaitUntilFull(held.Count() + 4 * share)) << flood.Frames << " frames sent";
  std::atomic<pid_t> stopper{0};
  std::atomic<bool> stopped{false};
  std::thread stopping([&] {
    stopper = ::gettid();
    server->stop();
    stopped = true;
  });
  // Once the stop waits for the server's thread, the request is in.
  const bool asked = WaitFor([&] { return stopper > 0 && Asleep(stopper); }, 60000, 5);
  held.LetGo();
  WaitFor([&] { return stopped || held.Count() - stopHeldAt > 4 * share; }, 60000, 1);
  const bool stoppedInTheFlood = stopped;
  const long taken = held.Count() - stopHeldAt;
  flood.End();  // a stop that waits for the flood to end ends now
  stopping.join();
  ASSERT_TRUE(asked) << "stop() did not wait for the server's thread";
  EXPECT_TRUE(stoppedInTheFlood && taken <= share)
      << "the stop waited for " << taken << " frames" << (stoppedInTheFlood ? "" : " and more");
}

// ---- a program of another user ---------------------------------------------------------------

TEST_F(OtherUserTest, ThePanelRefusesAProgramOfAnotherUser) {
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers());
  const std::string path = Start(server);
  // Let the other user reach the socket at all, so that only the credentials check stands.
  ASSERT_EQ(::chmod(Directory.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  int status = 0;
  std::string reply;
  ASSERT_NO_FATAL_FAILURE(testsupport::ConnectAsOtherUser(path, 128, status, reply));
  ::chmod(Directory.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GE(reply.size(), 2u);
  EXPECT_EQ(reply[0], 'N') << "a refusal, not a welcome";
  EXPECT_EQ(reply.substr(2), "this virtual panel belongs to user 0");
  EXPECT_FALSE(server.isConnected());
  EXPECT_NE(Events.AllNotices().find("runs as user 65534"), std::string::npos)
      << Events.AllNotices();
  std::string error;
  EXPECT_TRUE(Backend.open(Only(), error)) << "the panel's own user still gets in: " << error;
}
