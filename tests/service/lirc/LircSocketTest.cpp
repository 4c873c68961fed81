// The LIRC socket on its own, with clients on real sockets: the lines lircd writes, its command
// replies, who is taken, and clients that misbehave (one that never reads, a flood of connections)
// without the keys waiting on them.

#include "service/AccessPolicy.h"
#include "service/lirc/LircSocket.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using remote::KeyEvent;
using service::LircSocket;
using testsupport::WaitFor;

// A LIRC client that reads what it is sent, line by line.
class Reader {
 public:
  explicit Reader(const std::string& path) : FFd(testsupport::Connect(path, false)) {}
  ~Reader() {
    if (FFd >= 0) ::close(FFd);
  }
  bool connected() const { return FFd >= 0; }
  void send(const std::string& text) {
    ASSERT_EQ(::send(FFd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // The lines read so far, reading what has come.
  const std::vector<std::string>& lines() {
    char bytes[4096];
    ssize_t count;
    while ((count = ::recv(FFd, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
      FPartial.append(bytes, static_cast<std::size_t>(count));
      for (std::size_t end; (end = FPartial.find('\n')) != std::string::npos;) {
        FLines.push_back(FPartial.substr(0, end));
        FPartial.erase(0, end + 1);
      }
    }
    if (count == 0) FEnded = true;
    return FLines;
  }
  bool ended() {
    lines();
    return FEnded;
  }
  // Waits until it has read at least n lines (woken by each write, bounded by the safety net).
  bool has(std::size_t n) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kSafetyNetMs);
    while (lines().size() < n && !FEnded) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd readable{FFd, POLLIN, 0};
      ::poll(&readable, 1, 100);
    }
    return FLines.size() >= n;
  }

 private:
  int FFd;
  std::string FPartial;
  std::vector<std::string> FLines;
  bool FEnded = false;
};

class LircSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq-lirc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDirectory = pattern;
    ::chmod(pattern, 0755);  // another user's client reaches the socket
    FPath = FDirectory + "/lircd";
  }
  void TearDown() override {
    FSocket.reset();
    std::filesystem::remove_all(FDirectory);
  }
  void Start(std::function<LircSocket::Admission(const LircSocket::Peer&)> admit = {}) {
    FSocket = std::make_unique<LircSocket>(
        LircSocket::Options{FPath, std::move(admit), [this](const std::string& line) {
                              std::lock_guard lock(FLogMutex);
                              FLog.push_back(line);
                            }});
    std::string error;
    ASSERT_TRUE(FSocket->start(error)) << error;
  }
  bool Logged(const std::string& part) {
    return WaitFor([&] {
      std::lock_guard lock(FLogMutex);
      for (const std::string& line : FLog)
        if (line.find(part) != std::string::npos) return true;
      return false;
    });
  }
  std::string Log() {
    std::lock_guard lock(FLogMutex);
    std::string all;
    for (const std::string& line : FLog) all += line + "\n";
    return all;
  }

  std::string FDirectory, FPath;
  std::unique_ptr<LircSocket> FSocket;
  std::mutex FLogMutex;
  std::vector<std::string> FLog;
};

constexpr KeyEvent Press(std::uint16_t scancode, std::optional<std::uint16_t> key) {
  return {KeyEvent::Kind::Press, scancode, key};
}
constexpr KeyEvent Repeat(std::uint16_t scancode, std::optional<std::uint16_t> key) {
  return {KeyEvent::Kind::Repeat, scancode, key};
}

TEST_F(LircSocketTest, WritesLircdLinesWithTheRepeatCountOfEachPress) {
  Start();
  Reader reader(FPath);
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(WaitFor([&] { return FSocket->clients() == 1; }));
  FSocket->key(Press(0x0010, KEY_VOLUMEUP));
  FSocket->key(Repeat(0x0010, KEY_VOLUMEUP));
  FSocket->key(Repeat(0x0010, KEY_VOLUMEUP));
  FSocket->key({KeyEvent::Kind::Release, 0x0010, KEY_VOLUMEUP});
  FSocket->key(Press(0x0035, std::nullopt));  // unmapped: no name, no line
  FSocket->key(Repeat(0x0035, std::nullopt));
  FSocket->key(Press(0x0020, KEY_CHANNELUP));
  ASSERT_TRUE(reader.has(4)) << Log();
  EXPECT_EQ(reader.lines(), (std::vector<std::string>{
                                "0000000000000010 00 KEY_VOLUMEUP velquon",
                                "0000000000000010 01 KEY_VOLUMEUP velquon",
                                "0000000000000010 02 KEY_VOLUMEUP velquon",
                                "0000000000000020 00 KEY_CHANNELUP velquon",
                            }));
}

TEST_F(LircSocketTest, AnswersCommandsAsLircdDoes) {
  Start();
  Reader reader(FPath);
  reader.send("VERSION\nSEND_ONCE velquon KEY_POWER\n");
  ASSERT_TRUE(reader.has(10)) << Log();
  EXPECT_EQ(reader.lines(),
            (std::vector<std::string>{"BEGIN", "VERSION", "SUCCESS", "DATA", "1", "velquon", "END",
                                      "BEGIN", "SEND_ONCE velquon KEY_POWER", "ERROR", "DATA", "1",
                                      "unknown command: \"SEND_ONCE\"", "END"}));
  // A command line without end is cut off past its limit, not kept growing.
  reader.send(std::string(LircSocket::kMaxCommandLine + 1, 'x'));
  EXPECT_TRUE(WaitFor([&] { return reader.ended(); }));
  EXPECT_TRUE(Logged("dropped: it sent a command line longer than"));
}

TEST_F(LircSocketTest, RefusesWhomThePolicyRefuses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Group 0 (root's): the user nobody is no member.
  Start([](const LircSocket::Peer& peer) { return service::admitGroupMember(peer, 0, "root"); });
  int status = 0;
  std::string received;
  testsupport::ConnectAsOtherUser(FPath, 64, status, received);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could connect";
  EXPECT_EQ(received, "") << "closed before a line";
  EXPECT_TRUE(Logged("refused: refused pid")) << Log();
  EXPECT_TRUE(Logged("not in group root")) << Log();
  // The service's own user is taken.
  Reader reader(FPath);
  ASSERT_TRUE(WaitFor([&] { return FSocket->clients() == 1; })) << Log();
}

// Sends keys one at a time, each once the reader has it: the reader gets every one, in order,
// while the other client is dealt with.
void EveryKeyReaches(LircSocket& socket, Reader& reader, int keys) {
  for (int i = 0; i < keys; ++i) {
    socket.key(i == 0 ? Press(0x0010, KEY_VOLUMEUP) : Repeat(0x0010, KEY_VOLUMEUP));
    ASSERT_TRUE(reader.has(static_cast<std::size_t>(i + 1))) << "key " << i;
  }
  for (int i = 0; i < keys; ++i)
    ASSERT_EQ(
        reader.lines()[static_cast<std::size_t>(i)],
        LircSocket::line(0x10, static_cast<unsigned>(i), "KEY_VOLUMEUP", "velquon").substr(0, 40));
}

TEST_F(LircSocketTest, AClientThatNeverReadsIsDroppedAndCostsTheOthersNothing) {
  Start();
  const int silent = testsupport::Connect(FPath, false);
  ASSERT_GE(silent, 0);
  Reader reader(FPath);
  ASSERT_TRUE(WaitFor([&] { return FSocket->clients() == 2; }));
  // More than the silent client's socket buffer and queue hold: a line is some 40 bytes, a local
  // socket buffers a few hundred kilobytes at most.
  int buffer = 0;
  socklen_t length = sizeof buffer;
  ASSERT_EQ(::getsockopt(silent, SOL_SOCKET, SO_RCVBUF, &buffer, &length), 0);
  const int keys = 2 * buffer / 30 + static_cast<int>(LircSocket::kMaxQueuedLines) + 100;
  EveryKeyReaches(*FSocket, reader, keys);
  EXPECT_TRUE(Logged("dropped: it read none of the last")) << Log();
  EXPECT_EQ(FSocket->clients(), 1u);
  ::close(silent);
}

TEST_F(LircSocketTest, AFloodOfConnectionsHoldsUpNoKey) {
  Start();
  Reader reader(FPath);
  ASSERT_TRUE(WaitFor([&] { return FSocket->clients() == 1; }));
  std::vector<int> flood;
  for (std::size_t i = 0; i < 3 * LircSocket::kMaxClients; ++i) {
    const int fd = testsupport::Connect(FPath, false);
    if (fd >= 0) flood.push_back(fd);
  }
  EveryKeyReaches(*FSocket, reader, 200);
  EXPECT_TRUE(Logged("LIRC clients are connected")) << "those beyond the limit are refused";
  EXPECT_LE(FSocket->clients(), LircSocket::kMaxClients);
  for (int fd : flood) ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return FSocket->clients() == 1; }));
}

TEST_F(LircSocketTest, ReplacesAStaleSocketButNotALiveOne) {
  Start();
  LircSocket second({FPath, {}, {}});
  std::string error;
  EXPECT_FALSE(second.start(error));
  EXPECT_NE(error.find("already answers"), std::string::npos) << error;
  FSocket->stop();
  // A socket file left behind by a server that is gone.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = testsupport::AddressOf(FPath);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_TRUE(second.start(error)) << error;
}

}  // namespace
