// The local-socket HID backend and the panel's server side: framing, socket names, the private
// directory's checks, listing, opening, the peer checks, and peers that misbehave.

#include "CompositeBackend.h"
#include "JvHidDeviceController.h"
#include "LocalSocket.h"
#include "PrivateDirectory.h"
#include "ServerEvents.h"
#include "SocketChannel.h"
#include "SocketDirectory.h"
#include "SocketFraming.h"
#include "SocketHidBackend.h"
#include "SocketPanelName.h"
#include "SocketPanelServer.h"
#include "VirtualHidBackend.h"
#include "VirtualHidFixture.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace hid;
using namespace hid::socketpanel;
using testsupport::AddressOf;
using testsupport::Connect;
using testsupport::kOtherUser;
using testsupport::PrivateDirectory;
using testsupport::ServerEvents;
using testsupport::WaitFor;

namespace {

std::vector<quint8> Bytes(std::initializer_list<int> values) {
  std::vector<quint8> bytes;
  for (int value : values) bytes.push_back(static_cast<quint8>(value));
  return bytes;
}

// A raw listening socket at path, for peers that misbehave on purpose.
int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

void SendRaw(int fd, const std::vector<quint8>& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

std::string PanelFile(pid_t pid = ::getpid(), quint32 serial = 1) {
  return formatPanelName({0x07C0, 0x1501, 8, pid, serial});
}

// A pid that no process has: a child's after it has been reaped.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// ---- framing -------------------------------------------------------------------------------

TEST(SocketFraming, FramesComeOutWholeHoweverTheStreamIsCut) {
  std::vector<quint8> stream;
  const std::vector<std::vector<quint8>> reports = {Bytes({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0}),
                                                    Bytes({0x05}),
                                                    std::vector<quint8>(kMaxPayload, 0xAB)};
  for (const auto& report : reports) {
    const auto frame = encodeFrame(FrameKind::Report, report.data(), report.size());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), stream.size()}) {
    FrameDecoder decoder;
    std::vector<std::vector<quint8>> decoded;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      decoder.append(stream.data() + at, std::min(piece, stream.size() - at));
      while (auto frame = decoder.next()) {
        EXPECT_EQ(frame->kind, FrameKind::Report);
        decoded.push_back(frame->payload);
      }
    }
    EXPECT_EQ(decoded, reports) << "pieces of " << piece;
    EXPECT_FALSE(decoder.malformed());
    EXPECT_EQ(decoder.pendingBytes(), 0u);
  }
}

TEST(SocketFraming, MalformedHeadersStopTheStream) {
  struct Case {
    const char* what;
    std::vector<quint8> bytes;
  };
  const Case cases[] = {
      {"no payload", Bytes({'R', 0})},
      {"payload over the cap", Bytes({'R', kMaxPayload + 1})},
      {"unknown kind", Bytes({'X', 1, 0})},
      {"a good frame, then a bad one", Bytes({'R', 1, 0x0C, 'R', 0, 'R', 1, 0x0C})},
  };
  for (const Case& c : cases) {
    FrameDecoder decoder;
    decoder.append(c.bytes.data(), c.bytes.size());
    int frames = 0;
    while (decoder.next()) ++frames;
    EXPECT_TRUE(decoder.malformed()) << c.what;
    EXPECT_LE(frames, 1) << c.what << ": nothing after the bad header";
  }
}

TEST(SocketFraming, EncoderRefusesEmptyAndOversizedPayloads) {
  const std::vector<quint8> big(kMaxPayload + 1, 1);
  EXPECT_TRUE(encodeFrame(FrameKind::Report, big.data(), 0).empty());
  EXPECT_TRUE(encodeFrame(FrameKind::Report, big.data(), big.size()).empty());
  EXPECT_EQ(encodeFrame(FrameKind::Report, big.data(), 2), Bytes({'R', 2, 1, 1}));
  EXPECT_EQ(encodeRefusal(std::string(200, 'x')).size(), kHeaderLength + kMaxPayload);
}

// ---- names ---------------------------------------------------------------------------------

TEST(SocketChannel, AFrameThePeerSentBeforeClosingIsReadAfterASendToItFailed) {
  // A panel that refuses a stranger without hearing it: its refusal is written and its end closed
  // before the program's hello goes out, whose send then fails.
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::vector<std::uint8_t> refusal = encodeRefusal("only members of group g");
  ASSERT_EQ(::send(ends[1], refusal.data(), refusal.size(), 0),
            static_cast<ssize_t>(refusal.size()));
  ::close(ends[1]);
  FrameChannel program(ends[0]);
  EXPECT_FALSE(program.send(encodeHello(Purpose::Use), 1000));
  Frame frame;
  EXPECT_EQ(program.receive(frame, 0), FrameChannel::Status::Closed) << "the channel is broken";
  ASSERT_EQ(program.receiveLeftOver(frame), FrameChannel::Status::Frame);
  EXPECT_EQ(frame.kind, FrameKind::Refusal);
  EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()), "only members of group g");
  EXPECT_EQ(program.receiveLeftOver(frame), FrameChannel::Status::Closed) << "nothing more";
}

TEST(SocketPanelName, RoundTripsAndRejectsOtherFiles) {
  const PanelName name{0x07C0, 0x1501, 8, 4711, 3};
  EXPECT_EQ(formatPanelName(name), "07C0-1501-8-4711-3.sock");
  const auto parsed = parsePanelName("07C0-1501-8-4711-3.sock");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->vendorId, 0x07C0);
  EXPECT_EQ(parsed->productId, 0x1501);
  EXPECT_EQ(parsed->inputReportLength, 8);
  EXPECT_EQ(parsed->pid, 4711);
  EXPECT_EQ(parsed->serial, 3u);
  for (const char* other :
       {"07C0-1501-8-4711-3", ".offer-4711-3", "07C0-1501-8-4711.sock", "7C0-1501-8-4711-3.sock",
        "07C0-1501-0-4711-3.sock", "07C0-1501-65-4711-3.sock", "07C0-1501-8-0-3.sock",
        "07C0-1501-8--4711-3.sock", "07C0-1501-8-+4711-3.sock", "07G0-1501-8-4711-3.sock",
        "07C0-1501-8-4711-3-1.sock"})
    EXPECT_FALSE(parsePanelName(other)) << other;
}

// ---- the private directory -----------------------------------------------------------------

TEST(SocketDirectory, OnlyAPrivateRealDirectoryOfThisUserIsUsed) {
  PrivateDirectory base;
  EXPECT_EQ(privateDirectoryProblem(base / "made", true), "");
  struct stat made {};
  ASSERT_EQ(::stat((base / "made").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u) << "created for the user alone";

  ASSERT_EQ(::mkdir((base / "group").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((base / "group").c_str(), 0750), 0);
  EXPECT_NE(privateDirectoryProblem(base / "group", true).find("mode 0750"), std::string::npos);
  ASSERT_EQ(::mkdir((base / "world").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((base / "world").c_str(), 0701), 0);
  EXPECT_NE(privateDirectoryProblem(base / "world", false), "");

  ASSERT_EQ(::symlink((base / "made").c_str(), (base / "link").c_str()), 0);
  EXPECT_NE(privateDirectoryProblem(base / "link", true).find("symbolic link"), std::string::npos)
      << "a link to a fit directory is refused all the same";

  ASSERT_EQ(::close(::open((base / "file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  EXPECT_NE(privateDirectoryProblem(base / "file", true).find("not a directory"),
            std::string::npos);
  EXPECT_NE(privateDirectoryProblem(base / "missing", false), "");
}

TEST(SocketDirectory, ADirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  PrivateDirectory base;
  ASSERT_EQ(::mkdir((base / "theirs").c_str(), 0700), 0);
  ASSERT_EQ(::chown((base / "theirs").c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_NE(privateDirectoryProblem(base / "theirs", true).find("belongs to user 65534"),
            std::string::npos);
  // The runtime directory is checked the same way; an unfit one gives way to the fallback.
  const PanelDirectory chosen = resolvePanelDirectory((base / "theirs").c_str(), base.path());
  EXPECT_EQ(chosen.path, base / ("velquon-" + std::to_string(::geteuid())));
  EXPECT_EQ(chosen.problem, "");
}

TEST(SocketDirectory, RuntimeDirectoryFirstThenTheFallback) {
  PrivateDirectory runtime, fallback;
  const std::string fallbackPath = fallback / ("velquon-" + std::to_string(::geteuid()));

  PanelDirectory chosen = resolvePanelDirectory(runtime.path().c_str(), fallback.path());
  EXPECT_EQ(chosen.path, runtime / "velquon");
  EXPECT_EQ(chosen.problem, "");

  EXPECT_EQ(resolvePanelDirectory(nullptr, fallback.path()).path, fallbackPath);
  EXPECT_EQ(resolvePanelDirectory("", fallback.path()).path, fallbackPath);

  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
  chosen = resolvePanelDirectory(runtime.path().c_str(), fallback.path());
  EXPECT_EQ(chosen.path, fallbackPath) << "a runtime directory that others reach is not used";

  // A fallback that someone made a link is not used, and the reason is given.
  ASSERT_EQ(::rmdir(fallbackPath.c_str()), 0);
  ASSERT_EQ(::symlink(runtime.path().c_str(), fallbackPath.c_str()), 0);
  chosen = resolvePanelDirectory(nullptr, fallback.path());
  EXPECT_NE(chosen.problem.find("symbolic link"), std::string::npos);
}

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

class SocketBackendTest : public ::testing::Test {
 protected:
  std::string Start(SocketPanelServer& server, const std::string& fileName = {}) {
    std::string error;
    EXPECT_TRUE(server.start(error, Directory.path(), fileName)) << error;
    return server.socketPath();
  }
  InterfaceInfo Only() {
    const std::vector<InterfaceInfo> listed = Backend.enumerate();
    EXPECT_EQ(listed.size(), 1u);
    return listed.empty() ? InterfaceInfo{} : listed[0];
  }

  PrivateDirectory Directory;
  SocketHidBackend Backend{Directory.path()};
  ServerEvents Events;
};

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
  quint8 buffer[8] = {};
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), 8);
  EXPECT_EQ(std::vector<quint8>(buffer, buffer + 8), input);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 20), 0) << "nothing more: a timeout";

  EXPECT_FALSE(connection->write(output.data(), 0)) << "no report, nothing framed";
  std::vector<quint8> huge(kMaxPayload + 1, 0x05);
  EXPECT_FALSE(connection->write(huge.data(), huge.size()));
  EXPECT_TRUE(connection->write(output.data(), output.size())) << "the connection stays whole";

  connection.reset();
  EXPECT_TRUE(WaitFor([&] { return !server.isConnected(); })) << "closing lets go of the panel";
  EXPECT_EQ(server.offerCount(), 1) << "a program that lets go is no fault: same name";
}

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
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(Backend.open(Only(), error));
  EXPECT_LT(timer.elapsed(), 10 * SocketHidBackend::kHandshakeTimeoutMs)
      << "the open waits on and on for a greeting";
  EXPECT_NE(error.find("did not answer within"), std::string::npos) << error;
  ::close(silent);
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

namespace {

// A panel that takes no data is given up after half a second: time enough for a busy panel
// program, short enough that the program's thread is not frozen for long. A time-out never ends
// early, however busy the machine, so a write given up sooner was given up for another reason.
// The upper bound only tells a wait that goes on and on (a time-out lost): a busy machine makes a
// time-out late, never ten times late.
constexpr qint64 kStalledPanelGivenUpAfterMs = SocketHidBackend::kWriteTimeoutMs;
constexpr qint64 kStalledPanelGivenUpByMs = 10 * kStalledPanelGivenUpAfterMs;

// Writes until a write fails (the panel takes no more); how long the failing write took, in ms.
// Counts the writes that went through in written.
qint64 UntilAWriteFails(const std::function<bool()>& write, int& written) {
  QElapsedTimer all, one;
  all.start();
  for (;;) {
    one.start();
    if (!write()) return one.elapsed();
    ++written;
    if (all.elapsed() > 60000) {
      ADD_FAILURE() << "the panel reads nothing, yet " << written << " writes went through";
      return -1;
    }
  }
}

void ExpectGivenUpInTime(qint64 failingWriteMs) {
  EXPECT_GE(failingWriteMs, kStalledPanelGivenUpAfterMs - 10)
      << "the panel was given up before it had its time (a time-out is never early: the backend's "
         "warning on standard error tells why the write failed)";
  EXPECT_LT(failingWriteMs, kStalledPanelGivenUpByMs)
      << "the write waited " << failingWriteMs << " ms for the stalled panel";
}

}  // namespace

// ---- panels that misbehave, as seen by the program ------------------------------------------

class FakePanelTest : public SocketBackendTest {
 protected:
  // A panel that hears the program's hello, greets and then does whatever the test makes it do.
  std::unique_ptr<Connection> OpenFake(quint8 version = kProtocolVersion) {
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
  void TearDown() override {
    if (Peer >= 0) ::close(Peer);
    if (Listening >= 0) ::close(Listening);
  }
  int Listening = -1;
  int Peer = -1;
};

struct BrokenStreamCase {
  const char* name;
  std::vector<quint8> bytes;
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
  quint8 buffer[8];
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
  quint8 buffer[8];
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), 8);
  EXPECT_EQ(std::vector<quint8>(buffer, buffer + 8), report);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 2000), -1);
}

// A reader that looks without waiting (LCDd's module, at every flush) asks first, and is told
// that nothing waits without a read; whatever comes after a read that found nothing is told.
TEST_F(FakePanelTest, WhetherInputMayWaitIsToldWithoutMissingWhatComes) {
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  quint8 buffer[8];
  connection->inputMayWait();  // the first look starts the watch
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 0);
  EXPECT_FALSE(connection->inputMayWait()) << "an empty socket, just read";

  const auto first = Bytes({0x0C, 0x15, 0x60, 0, 0, 0, 0, 0});
  const auto second = Bytes({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0});
  std::vector<quint8> both = encodeFrame(FrameKind::Report, first.data(), first.size());
  const std::vector<quint8> next = encodeFrame(FrameKind::Report, second.data(), second.size());
  both.insert(both.end(), next.begin(), next.end());
  SendRaw(Peer, both);
  ASSERT_TRUE(WaitFor([&] { return connection->inputMayWait(); }));
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(std::vector<quint8>(buffer, buffer + 8), first);
  ASSERT_TRUE(connection->inputMayWait()) << "the second came in the same read";
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(std::vector<quint8>(buffer, buffer + 8), second);
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), 0) << "nothing more";
  EXPECT_FALSE(connection->inputMayWait());

  ::close(std::exchange(Peer, -1));
  ASSERT_TRUE(WaitFor([&] { return connection->inputMayWait(); })) << "the end is told too";
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 0), -1);
}

TEST_F(FakePanelTest, ReportsWrittenTogetherArriveAsFramesInOrder) {
  std::unique_ptr<Connection> connection = OpenFake();
  ASSERT_TRUE(connection);
  std::vector<quint8> reports;
  for (quint8 n = 0; n < 200; ++n) reports.insert(reports.end(), {0x05, 0x81, n, 0, 0, 0, 0, 0});
  EXPECT_EQ(connection->writeEach(reports.data(), 8, 200), 200u);
  FrameDecoder decoder;
  std::vector<quint8> payloads;
  while (payloads.size() < reports.size()) {
    pollfd entry{Peer, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    quint8 buffer[512];
    const ssize_t count = ::recv(Peer, buffer, sizeof buffer, 0);
    ASSERT_GT(count, 0);
    decoder.append(buffer, static_cast<std::size_t>(count));
    while (std::optional<Frame> frame = decoder.next()) {
      EXPECT_EQ(frame->kind, FrameKind::Report);
      payloads.insert(payloads.end(), frame->payload.begin(), frame->payload.end());
    }
  }
  EXPECT_EQ(payloads, reports);
  // A report too long for a frame is not sent, nor are the others with it.
  std::vector<quint8> tooLong(2 * (kMaxPayload + 1));
  EXPECT_EQ(connection->writeEach(tooLong.data(), kMaxPayload + 1, 2), 0u);
}

// A picture's reports and then its end mark, to a panel that knows screens; to one of the first
// version the reports alone. A picture with a report too long for a frame sends nothing, no mark.
TEST_F(FakePanelTest, APictureArrivesAsItsReportsAndThenItsEndMark) {
  struct Case {
    quint8 version;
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
    const std::vector<quint8> reports = {0x05, 0x81, 1, 0, 0, 0, 0, 0,
                                         0x05, 0x81, 2, 0, 0, 0, 0, 0};
    std::vector<quint8> tooLong(2 * (kMaxPayload + 1));
    bool marked = true;
    EXPECT_EQ(connection->writePicture(tooLong.data(), kMaxPayload + 1, 2, marked), 0u);
    EXPECT_FALSE(marked);
    EXPECT_EQ(connection->writePicture(reports.data(), 8, 2, marked), 2u);
    EXPECT_TRUE(marked);
    // A mark after them: the frames that came before it are the picture's and only those.
    ASSERT_TRUE(connection->write(reports.data(), 8));
    FrameDecoder decoder;
    std::vector<Frame> frames;
    while (frames.size() < c.expected.size() + 1) {
      pollfd entry{Peer, POLLIN, 0};
      ASSERT_EQ(::poll(&entry, 1, 5000), 1);
      quint8 buffer[512];
      const ssize_t count = ::recv(Peer, buffer, sizeof buffer, 0);
      ASSERT_GT(count, 0);
      decoder.append(buffer, static_cast<std::size_t>(count));
      while (std::optional<Frame> frame = decoder.next()) frames.push_back(*frame);
    }
    ASSERT_EQ(frames.size(), c.expected.size() + 1);
    std::vector<FrameKind> kinds;
    for (std::size_t i = 0; i < c.expected.size(); ++i) kinds.push_back(frames[i].kind);
    EXPECT_EQ(kinds, c.expected);
    EXPECT_EQ(frames[0].payload, std::vector<quint8>(reports.begin(), reports.begin() + 8));
    EXPECT_EQ(frames[1].payload, std::vector<quint8>(reports.begin() + 8, reports.end()));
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
  const qint64 failing =
      UntilAWriteFails([&] { return connection->write(report.data(), report.size()); }, written);
  EXPECT_GT(written, 0);
  ExpectGivenUpInTime(failing);
  // The panel takes everything now: a connection that tried the timed-out panel again would get
  // its write through (or wait for it once more); one that is over fails it without trying.
  std::vector<quint8> drained(64 * 1024);
  while (::recv(Peer, drained.data(), drained.size(), MSG_DONTWAIT) > 0) {
  }
  EXPECT_FALSE(connection->write(report.data(), report.size()))
      << "a connection that timed out fails at once";
  quint8 buffer[8];
  EXPECT_EQ(connection->read(buffer, sizeof buffer, 100), -1);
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
  QElapsedTimer timer;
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
    return {[this](const quint8*, std::size_t) {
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
      std::vector<quint8> burst;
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

// ---- peers of another user -------------------------------------------------------------------

// A peer of another user: a child process that is root when forked and then becomes nobody.
class OtherUserTest : public SocketBackendTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  }
};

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
    const std::vector<quint8> welcome = encodeWelcome();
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

// ---- with the controller and in the system's composite ---------------------------------------

namespace {

struct ChangeCounter {
  void Change(QObject*) { ++Changes; }
  int Changes = 0;
};

}  // namespace

TEST_F(SocketBackendTest, TheControllerSeesAPanelStartAndQuitAsPlugAndUnplug) {
  auto socketBackend = std::make_shared<SocketHidBackend>(Directory.path());
  auto usb = std::make_shared<VirtualHidBackend>();
  usb->plug(0x046D, 0xC077, 5);
  const testsupport::DefaultBackend composite(std::make_shared<CompositeBackend>(
      std::vector<CompositeBackend::Part>{{"usb", usb}, {"socket", socketBackend}}));
  TJvHidDeviceController controller;
  ChangeCounter counter;
  controller.SetOnDeviceChange(TNotifyEvent(&counter, &ChangeCounter::Change));
  testsupport::RunPendingEvents();
  ASSERT_EQ(controller.Count(), 1);
  counter.Changes = 0;

  auto server = std::make_unique<SocketPanelServer>(0x07C0, 0x1501, 8, Events.Handlers());
  Start(*server);
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return controller.Count() == 2; }));
  EXPECT_GE(counter.Changes, 1);
  EXPECT_EQ(controller.Items(0)->Attributes().ProductID, 0xC077) << "USB interfaces first";
  TJvHidDevice* panel = controller.Items(1);
  EXPECT_EQ(panel->Attributes().VendorID, 0x07C0);
  EXPECT_EQ(panel->Attributes().ProductID, 0x1501);
  EXPECT_EQ(panel->Caps().InputReportByteLength, 8);

  TJvHidDevice* held = nullptr;
  ASSERT_TRUE(controller.CheckOutByCallback(
      held, [](TJvHidDevice* device) { return device->Info().origin == "socket"; }));
  const quint8 report[8] = {0x0C, 0x01};
  quint32 written = 0;
  EXPECT_TRUE(held->WriteFile(report, 8, written));
  EXPECT_TRUE(WaitFor([&] { return Events.ReportCount() == 1; }));

  counter.Changes = 0;
  server.reset();
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !held->IsPluggedIn(); }))
      << "quitting the panel unplugs it";
  EXPECT_GE(counter.Changes, 1);
  EXPECT_FALSE(held->WriteFile(report, 8, written));
  delete held;
  EXPECT_EQ(controller.Count(), 1);
}

// ---- panels that break off, stall or stay silent, as the controller's holder sees them --------

namespace {

// Holds one panel as the component does: lets go of it when it is unplugged and checks out again
// on every device change while it holds none.
struct PanelHolder {
  explicit PanelHolder(TJvHidDeviceController& controller) : Controller(controller) {
    Controller.SetOnDeviceChange(TNotifyEvent(this, &PanelHolder::Change));
    Controller.SetOnDeviceData(TJvHidDataEvent(this, &PanelHolder::Data));
  }
  ~PanelHolder() { delete Held; }
  void Change(QObject*) {
    if (Held && !Held->IsPluggedIn()) {
      ++Unplugs;
      delete std::exchange(Held, nullptr);
    }
    if (!Held && Controller.CheckOutByCallback(Held, [](TJvHidDevice*) { return true; }))
      ++Attaches;
  }
  void Data(TJvHidDevice*, quint8, const quint8*, quint16) {}
  bool Write() {
    const quint8 report[8] = {0x05, 0x86, 1, 2, 3, 4, 5, 6};
    quint32 written = 0;
    return Held && Held->WriteFile(report, sizeof report, written);
  }

  TJvHidDeviceController& Controller;
  TJvHidDevice* Held = nullptr;
  int Unplugs = 0;
  int Attaches = 0;
};

// A panel on a raw listening socket: greets every connection while Greeting is set (those that
// came before, once it is set), sends FirstBytes after the greeting on its first connection, and
// counts the bytes that arrive. Serve() runs until Stop is set.
struct RawPanel {
  std::atomic<bool> Greeting{true};
  std::vector<quint8> FirstBytes;
  std::atomic<bool> Stop{false};
  std::atomic<long> Received{0};

  void Serve(int listening) {
    struct Client {
      int fd;
      bool greeted = false;
      bool closed = false;
    };
    std::vector<Client> clients;
    bool first = true;
    while (!Stop) {
      std::vector<pollfd> entries{{listening, POLLIN, 0}};
      for (const Client& client : clients) entries.push_back({client.fd, POLLIN, 0});
      ::poll(entries.data(), entries.size(), 10);
      for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& client = clients[i];
        if (entries[i + 1].revents) {
          char bytes[4096];
          const ssize_t count = ::recv(client.fd, bytes, sizeof bytes, MSG_DONTWAIT);
          if (count > 0) Received += count;
          client.closed = count == 0 || (count < 0 && errno != EAGAIN);
        }
        if (!client.closed && !client.greeted && Greeting) {
          const std::vector<quint8> welcome = encodeWelcome();
          ::send(client.fd, welcome.data(), welcome.size(), MSG_NOSIGNAL);
          if (std::exchange(first, false) && !FirstBytes.empty())
            ::send(client.fd, FirstBytes.data(), FirstBytes.size(), MSG_NOSIGNAL);
          client.greeted = true;
        }
        if (client.closed) ::close(client.fd);
      }
      std::erase_if(clients, [](const Client& client) { return client.closed; });
      if (entries[0].revents) clients.push_back({::accept4(listening, nullptr, nullptr, 0)});
    }
    for (const Client& client : clients) ::close(client.fd);
  }
};

class ReconnectTest : public SocketBackendTest {
 protected:
  void TearDown() override {
    // A panel served by a child process goes, stopped or not, whether the test ended early or not.
    if (Child > 0) {
      ::kill(Child, SIGKILL);
      ::waitpid(Child, nullptr, 0);
    }
    Holder.reset();
    Controller.reset();
    Panel.Stop = true;
    if (Server.joinable()) Server.join();
    if (Listening >= 0) ::close(Listening);
  }
  void ServeInThread() {
    Listening = Listen(Directory / PanelFile());
    Server = std::thread([this] { Panel.Serve(Listening); });
  }
  void Create() {
    Controller = std::make_unique<TJvHidDeviceController>();
    Holder = std::make_unique<PanelHolder>(*Controller);
  }
  // The longest single pass of writing a report and running the event loop, over the time given.
  qint64 LongestPass(int forMs) {
    QElapsedTimer span, pass;
    span.start();
    qint64 longest = 0;
    while (span.elapsed() < forMs) {
      pass.start();
      Holder->Write();
      testsupport::RunPendingEvents();
      longest = std::max(longest, pass.elapsed());
    }
    return longest;
  }

  const testsupport::DefaultBackend Default{std::make_shared<SocketHidBackend>(Directory.path())};
  RawPanel Panel;
  int Listening = -1;
  std::thread Server;
  pid_t Child = -1;
  std::unique_ptr<TJvHidDeviceController> Controller;
  std::unique_ptr<PanelHolder> Holder;
};

}  // namespace

TEST_F(ReconnectTest, APanelThatSendsGarbageIsDroppedAsAnUnplugAndFoundAgain) {
  Panel.FirstBytes = Bytes({'?', 1, 0});
  ServeInThread();
  Create();
  ASSERT_EQ(Holder->Attaches, 1);
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Holder->Unplugs == 1; }))
      << "the broken connection is dropped as an unplug";
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Holder->Held != nullptr; }))
      << "and the panel, still there, is found again";
  EXPECT_EQ(Holder->Attaches, 2);
  EXPECT_TRUE(Holder->Write());
  EXPECT_TRUE(WaitFor([&] { return Panel.Received > 0; }));
}

TEST_F(ReconnectTest, AStoppedPanelIsDroppedWithoutStallingAndFoundAgainWhenItRuns) {
  Listening = Listen(Directory / PanelFile());
  Child = ::fork();
  if (Child == 0) {
    Panel.Serve(Listening);
    ::_exit(0);
  }
  Create();
  ASSERT_EQ(Holder->Attaches, 1);
  ASSERT_EQ(::kill(Child, SIGSTOP), 0);
  int written = 0;
  ExpectGivenUpInTime(UntilAWriteFails([&] { return Holder->Write(); }, written));
  EXPECT_TRUE(testsupport::RunEventsUntil([&] { return Holder->Unplugs == 1; }))
      << "the stalled connection is dropped as an unplug";
  EXPECT_LT(LongestPass(2000), SocketHidBackend::kHandshakeTimeoutMs)
      << "trying the stopped panel again never waits for it on this thread";
  ASSERT_EQ(::kill(Child, SIGCONT), 0);
  EXPECT_TRUE(testsupport::RunEventsUntil([&] { return Holder->Held != nullptr; }))
      << "running again, it is found again";
  EXPECT_TRUE(Holder->Write());
}

TEST_F(ReconnectTest, APanelThatNeverGreetsStallsNothingAndIsTakenOnceItDoes) {
  Panel.Greeting = false;
  ServeInThread();
  Create();  // waits once, bounded, for the first answer
  EXPECT_EQ(Holder->Held, nullptr);
  EXPECT_LT(LongestPass(2000), SocketHidBackend::kHandshakeTimeoutMs)
      << "no write and no attempt to attach waits for the silent panel";
  EXPECT_EQ(Holder->Held, nullptr);
  Panel.Greeting = true;
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Holder->Held != nullptr; }))
      << "greeting at last, it is taken";
  EXPECT_TRUE(Holder->Write());
}
