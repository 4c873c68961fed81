// The shared panel on a local socket: the server that offers a panel to the members of a group
// (the panel service's side) and the backend that finds it in a shared directory (every program's
// side): the directory's trust rules, admission by the peer's groups with a refusal that names the
// group, the holder named to the next program, and the directory coming after the program.

#include "backends/SystemBackend.h"
#include "backends/socket/SocketHidBackend.h"
#include "server/RefusalNotices.h"
#include "server/SharedPanel.h"
#include "server/SocketPanelServer.h"
#include "service/AccessPolicy.h"
#include "socket/SocketDirectory.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/ServerEvents.h"
#include "tests/support/Waiting.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace hid;
using namespace hid::socketpanel;
using testsupport::kOtherUser;
using testsupport::PrivateDirectory;
using testsupport::WaitFor;

namespace {

// A shared panel for the members of Group, one program at a time, as the panel service's policy
// admits them.
SocketPanelServer::Sharing Shared(gid_t group, const std::string& name) {
  return {service::groupAdmission(group, name), 1};
}

// A group id that the test's own process is not in (and that need not exist).
constexpr gid_t kPanelGroup = 64123;

class SharedPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::chmod(Base.path().c_str(), 0755), 0); }

  // A server sharing a 07C0:1501 panel in Directory with the members of kPanelGroup.
  std::unique_ptr<SocketPanelServer> StartServer() {
    auto server = std::make_unique<SocketPanelServer>(0x07C0, 0x1501, 8, Events.Handlers(),
                                                      Shared(kPanelGroup, "velquon-test-users"));
    std::string error;
    EXPECT_TRUE(server->start(error, Directory)) << error;
    return server;
  }

  SocketHidBackend Client() {
    return SocketHidBackend(SocketHidBackend::Shared{Directory, {::geteuid()}});
  }

  PrivateDirectory Base;
  const std::string Directory = Base.path();
  testsupport::ServerEvents Events;
};

// How a program of another user with these groups fares on the socket at path: what it was sent
// first ('W' welcome or 'N' refusal, then the payload). Needs root.
std::string ReplyToOtherUser(const std::string& path, gid_t primary,
                             const std::vector<gid_t>& supplementary) {
  int answer[2];
  if (::pipe(answer) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(supplementary.size(), supplementary.data()) != 0 ||
        ::setresgid(primary, primary, primary) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      ::_exit(2);
    const int fd = testsupport::Connect(path);
    if (fd < 0) ::_exit(3);
    char bytes[128];
    const ssize_t count = ::read(fd, bytes, sizeof bytes);
    if (count > 0) {
      [[maybe_unused]] const ssize_t written = ::write(answer[1], bytes, count);
    }
    ::_exit(0);
  }
  ::close(answer[1]);
  char bytes[128];
  ssize_t total = 0, count;
  while ((count = ::read(answer[0], bytes + total, sizeof bytes - total)) > 0) total += count;
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: " + std::to_string(status);
  std::string reply(bytes, static_cast<std::size_t>(total));
  // The first frame (a panel of many programs follows its welcome with a visibility notice),
  // kind and payload, without the length byte.
  if (reply.size() >= 2)
    reply.resize(
        std::min(reply.size(), 2 + static_cast<std::size_t>(static_cast<unsigned char>(reply[1]))));
  return reply.size() >= 2 ? reply.substr(0, 1) + reply.substr(2) : reply;
}

}  // namespace

// ---- the directory's trust rules --------------------------------------------------------------

TEST(SharedDirectoryTest, IsTrustedOnlyAsARealDirectoryOfATrustedOwnerThatOthersCannotWrite) {
  PrivateDirectory base;
  const uid_t me = ::geteuid();
  struct Case {
    const char* name;
    mode_t mode;  // 0: no directory; 1: a symbolic link to a fit directory; 2: a file
    std::vector<uid_t> trusted;
    bool missing;
    const char* problem;  // a part of the problem; empty: trusted
  } cases[] = {
      {"open", 0755, {me}, false, ""},
      {"private", 0700, {me}, false, ""},
      {"absent", 0, {me}, true, ""},
      {"group-writable", 0775, {me}, false, "others than its owner may write"},
      {"world-writable", 0757, {me}, false, "others than its owner may write"},
      {"sticky-and-writable", 01777, {me}, false, "others than its owner may write"},
      {"untrusted-owner", 0755, {me + 1}, false, "is not trusted to share a panel"},
      {"link", 1, {me}, false, "symbolic link"},
      {"file", 2, {me}, false, "not a directory"},
  };
  ASSERT_EQ(::mkdir((base / "target").c_str(), 0755), 0);
  for (const Case& c : cases) {
    const std::string path = base / c.name;
    if (c.mode == 1)
      ASSERT_EQ(::symlink((base / "target").c_str(), path.c_str()), 0);
    else if (c.mode == 2)
      ASSERT_EQ(::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    else if (c.mode != 0) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    const SharedDirectoryCheck check = checkSharedDirectory(path, c.trusted);
    EXPECT_EQ(check.missing, c.missing) << c.name;
    if (*c.problem)
      EXPECT_NE(check.problem.find(c.problem), std::string::npos)
          << c.name << ": " << check.problem;
    else
      EXPECT_EQ(check.problem, "") << c.name;
    if (!check.missing && check.problem.empty()) {
      EXPECT_EQ(check.owner, me) << c.name;
    }
  }
  EXPECT_EQ(servedDirectoryProblem(base / "open"), "");
  EXPECT_NE(servedDirectoryProblem(base / "group-writable"), "");
  EXPECT_NE(servedDirectoryProblem(base / "absent"), "");
}

TEST_F(SharedPanelTest, AnUntrustedDirectoryListsNothingAndAServerWillNotOfferInIt) {
  auto server = StartServer();
  SocketHidBackend client = Client();
  ASSERT_EQ(client.enumerate().size(), 1u);
  ASSERT_EQ(::chmod(Directory.c_str(), 0775), 0);
  EXPECT_TRUE(client.enumerate().empty()) << "a directory that others may write to";
  SocketPanelServer second(0x07C0, 0x1501, 8, {}, Shared(kPanelGroup, "g"));
  std::string error;
  EXPECT_FALSE(second.start(error, Directory));
  EXPECT_NE(error.find("others than its owner may write"), std::string::npos) << error;
  ASSERT_EQ(::chmod(Directory.c_str(), 0755), 0);
  SocketHidBackend strangers(SocketHidBackend::Shared{Directory, {::geteuid() + 1}});
  EXPECT_TRUE(strangers.enumerate().empty()) << "a directory of an owner who is not trusted";
}

// Programs look for the shared panel where VELQUON_SHARED_DIR says, and trust that directory only
// as they trust /run/velquon-share: owned by root or the service's user and writable by its owner
// alone.
TEST_F(SharedPanelTest, TheSystemBackendLooksWhereVelquonSharedDirSaysAndTrustsItAsStrictly) {
  if (::geteuid() != 0) GTEST_SKIP() << "the trusted owners are root and velquon-share";
  auto server = StartServer();
  const auto shared = [](Backend& backend) {
    std::size_t found = 0;
    for (const InterfaceInfo& info : backend.enumerate()) found += info.origin == "shared";
    return found;
  };
  ::setenv(kSharedDirectoryVariable, Directory.c_str(), 1);
  EXPECT_EQ(shared(*makeSystemBackend()), 1u);
  ASSERT_EQ(::chmod(Directory.c_str(), 0775), 0);
  EXPECT_EQ(shared(*makeSystemBackend()), 0u) << "a directory that others may write to";
  ::setenv(kSharedDirectoryVariable, "", 1);  // sealed again, as the test's main left it
  ASSERT_EQ(::chmod(Directory.c_str(), 0755), 0);
}

// ---- taking the panel ---------------------------------------------------------------------------

TEST_F(SharedPanelTest, AProgramFindsThePanelAndItsReportsReachTheService) {
  auto server = StartServer();
  struct stat status {};
  ASSERT_EQ(::stat(server->socketPath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u) << "every user reaches it, to be told why not";

  SocketHidBackend client = Client();
  const std::vector<InterfaceInfo> listed = client.enumerate();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].vendorId, 0x07C0);
  EXPECT_EQ(listed[0].productId, 0x1501);
  EXPECT_EQ(listed[0].location, Directory);
  EXPECT_NE(listed[0].productName.find("shared"), std::string::npos) << listed[0].productName;
  std::string error;
  std::unique_ptr<Connection> held = client.open(listed[0], error);
  ASSERT_TRUE(held) << error;
  const std::uint8_t report[8] = {0x02, 0xC2, 0x70, 0xEF};
  ASSERT_TRUE(held->write(report, sizeof report));
  ASSERT_TRUE(WaitFor([&] { return Events.ReportCount() == 1; }));

  // The next program learns who holds the panel.
  EXPECT_FALSE(client.open(listed[0], error));
  EXPECT_NE(
      error.find("the shared panel refused the connection: the shared panel is in use by pid " +
                 std::to_string(::getpid()) + " (user " + userName(::geteuid()) + ")"),
      std::string::npos)
      << error;
  EXPECT_EQ(client.useProblem(listed[0]), error);

  // Once the holder lets go, the panel is offered anew, under a new name: a program that was
  // refused sees a panel come (the directory changes) and takes it.
  const std::string before = server->socketPath();
  held.reset();
  ASSERT_TRUE(WaitFor([&] { return !server->isConnected() && server->socketPath() != before; }));
  const std::vector<InterfaceInfo> again = client.enumerate();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].path, listed[0].path);
  EXPECT_TRUE(client.open(again[0], error)) << error;
}

TEST_F(SharedPanelTest, OnlyMembersOfTheGroupAreLetInAndOthersAreToldWhichGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run peers as another user";
  auto server = StartServer();
  const std::string refusal = "Nonly members of group velquon-test-users may use this panel";
  struct Case {
    const char* name;
    gid_t primary;
    std::vector<gid_t> supplementary;
    std::string reply;
  } cases[] = {
      {"no group of the panel", kOtherUser, {}, refusal},
      {"other supplementary groups", kOtherUser, {kPanelGroup + 1, kPanelGroup + 2}, refusal},
      {"a supplementary member", kOtherUser, {kPanelGroup + 1, kPanelGroup}, "W\x02"},
      {"the group as primary group", kPanelGroup, {}, "W\x02"},
  };
  for (const Case& c : cases) {
    // Offered anew after each program let in has gone: the server may take the program in only
    // after it has read its welcome and left, so the new offer is waited for, not a moment
    // without a program.
    const int offers = server->offerCount();
    const std::string path = server->socketPath();
    ASSERT_FALSE(path.empty()) << c.name;
    EXPECT_EQ(ReplyToOtherUser(path, c.primary, c.supplementary), c.reply) << c.name;
    if (c.reply[0] == 'W')
      ASSERT_TRUE(WaitFor([&] { return server->offerCount() > offers; }))
          << c.name << ": not offered anew";
    ASSERT_TRUE(WaitFor([&] { return !server->isConnected(); })) << c.name;
  }
  EXPECT_NE(Events.AllNotices().find("(user " + userName(kOtherUser) +
                                     "): not in group velquon-test-users"),
            std::string::npos)
      << Events.AllNotices();
}

TEST_F(SharedPanelTest, AUserThatTheUserDatabaseMakesAMemberIsLetInWithoutCarryingTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run peers as another user";
  // kOtherUser's primary group in the user database: a process of that user that carries other
  // groups only (as LCDd does, which keeps root's groups when it leaves root with setuid()).
  const struct passwd* other = ::getpwuid(kOtherUser);
  if (!other) GTEST_SKIP() << "no user " << kOtherUser;
  const gid_t databaseGroup = other->pw_gid;
  SocketPanelServer server(0x07C0, 0x1501, 8, Events.Handlers(),
                           Shared(databaseGroup, "its-group"));
  std::string error;
  ASSERT_TRUE(server.start(error, Directory)) << error;
  EXPECT_EQ(ReplyToOtherUser(server.socketPath(), kPanelGroup, {kPanelGroup + 1}), "W\x02");
  EXPECT_TRUE(userInGroup(kOtherUser, databaseGroup));
  EXPECT_FALSE(userInGroup(kOtherUser, kPanelGroup));
}

TEST_F(SharedPanelTest, ASocketOfAnotherUserThanTheDirectorysOwnerIsNotTrusted) {
  auto server = StartServer();
  SocketHidBackend client = Client();
  const std::vector<InterfaceInfo> listed = client.enumerate();
  ASSERT_EQ(listed.size(), 1u);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the socket to another user";
  ASSERT_EQ(::chown(server->socketPath().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_TRUE(client.enumerate().empty()) << "a socket of another user than the directory's";
  std::string error;
  EXPECT_FALSE(client.open(listed[0], error));
  EXPECT_NE(error.find("is not a socket of user"), std::string::npos) << error;
}

TEST_F(SharedPanelTest, TheDirectoryMadeAfterTheProgramStartedIsFoundWithoutAsking) {
  const std::string later = Directory + "/later";
  std::atomic<int> changes{0};  // outlives the client, whose watcher counts until it ends
  SocketHidBackend client(SocketHidBackend::Shared{later, {::geteuid()}});
  client.addChangeListener([&] { ++changes; });
  EXPECT_TRUE(client.enumerate().empty());
  InterfaceInfo gone;
  gone.path = later + "/x.sock";
  EXPECT_NE(client.accessProblem(gone).find("does not run"), std::string::npos)
      << client.accessProblem(gone);
  ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
  SocketPanelServer server(0x07C0, 0x1500, 8, Events.Handlers(), Shared(kPanelGroup, "g"));
  std::string error;
  ASSERT_TRUE(server.start(error, later)) << error;
  ASSERT_TRUE(WaitFor([&] { return changes > 0 && client.enumerate().size() == 1; }, 10000))
      << "the service started after the program";
  EXPECT_EQ(client.enumerate()[0].productId, 0x1500);
}

TEST_F(SharedPanelTest, TheDirectoryThatGoesAndComesBackTrustedIsWatchedAgain) {
  const std::string later = Directory + "/later";
  ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
  std::atomic<int> changes{0};  // outlives the client, whose watcher counts until it ends
  SocketHidBackend client(SocketHidBackend::Shared{later, {::geteuid()}});
  client.addChangeListener([&] { ++changes; });
  auto server = std::make_unique<SocketPanelServer>(0x07C0, 0x1500, 8, Events.Handlers(),
                                                    Shared(kPanelGroup, "g"));
  std::string error;
  ASSERT_TRUE(server->start(error, later)) << error;
  ASSERT_TRUE(WaitFor([&] { return client.enumerate().size() == 1; }, 10000));

  // The service ends and its directory goes; it comes back open to everybody (not trusted), then
  // is made the service's own again, and the service offers the panel once more.
  server.reset();
  ASSERT_EQ(::rmdir(later.c_str()), 0);
  ASSERT_EQ(::mkdir(later.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(later.c_str(), 0777), 0);  // past the umask
  EXPECT_TRUE(client.enumerate().empty()) << "a directory that anybody may write to";
  const int seen = changes;
  ASSERT_EQ(::chmod(later.c_str(), 0755), 0);
  server = std::make_unique<SocketPanelServer>(0x07C0, 0x1501, 8, Events.Handlers(),
                                               Shared(kPanelGroup, "g"));
  ASSERT_TRUE(server->start(error, later)) << error;
  ASSERT_TRUE(WaitFor([&] { return changes > seen && client.enumerate().size() == 1; }, 10000))
      << "the panel offered in the directory made anew";
  EXPECT_EQ(client.enumerate()[0].productId, 0x1501);
}

// ---- floods of connections ----------------------------------------------------------------------

TEST(RefusalNoticesTest, TellsAFewPerIntervalAndCountsTheRest) {
  using Clock = RefusalNotices::Clock;
  Clock::time_point now{};
  RefusalNotices notices([&] { return now; });
  const int told = RefusalNotices::kToldPerInterval;
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i)
    for (const std::string& line : notices.refused("refused " + std::to_string(i)))
      lines.push_back(line);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(told)) << "the first ones, as they came";
  EXPECT_EQ(lines.front(), "refused 0");
  EXPECT_EQ(notices.count(), 1000u);
  EXPECT_TRUE(notices.flush().empty()) << "the interval is not over";
  ASSERT_TRUE(notices.flushDue());
  EXPECT_EQ(*notices.flushDue(), now + RefusalNotices::kInterval);

  now += RefusalNotices::kInterval;
  EXPECT_EQ(notices.flush(), std::vector<std::string>{"995 more connections refused within 10 s, "
                                                      "the last: refused 999"});
  EXPECT_FALSE(notices.flushDue());
  // After a quiet interval the next refusal is told at once, and flushing with nothing held back
  // tells nothing.
  now += 3 * RefusalNotices::kInterval;
  EXPECT_EQ(notices.refused("again"), std::vector<std::string>{"again"});
  EXPECT_TRUE(notices.flush(true).empty());
  // The held-back count of an interval that is over comes with the next refusal (flush() began a
  // new interval).
  for (int i = 0; i < told + 1; ++i) notices.refused("x");
  now += RefusalNotices::kInterval;
  EXPECT_EQ(notices.refused("y"),
            (std::vector<std::string>{"1 more connection refused within 10 s, the last: x", "y"}));
}

// Four processes of a stranger (outside the group) connect and close as fast as the panel takes
// them while a program holds the panel and draws: it keeps the panel (every report delivered, no
// write given up), a member who comes meanwhile is answered (told who holds it), and the refusals
// make a bounded number of notices (their clock stands still: all of it within one interval). The
// notices go to a log that takes its time, as the system's log does.
TEST_F(SharedPanelTest, AFloodOfConnectionsTakesThePanelFromNobody) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run peers as another user";
  SocketPanelServer::Handlers handlers = Events.Handlers();
  handlers.notice = [tell = handlers.notice](const std::string& what) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tell(what);
  };
  SocketPanelServer server(0x07C0, 0x1501, 8, std::move(handlers),
                           Shared(kPanelGroup, "velquon-test-users"));
  server.setNoticeClock([] { return std::chrono::steady_clock::time_point{}; });
  std::string error;
  ASSERT_TRUE(server.start(error, Directory)) << error;
  SocketHidBackend client = Client();
  const std::vector<InterfaceInfo> listed = client.enumerate();
  ASSERT_EQ(listed.size(), 1u);
  std::unique_ptr<Connection> holder = client.open(listed[0], error);
  ASSERT_TRUE(holder) << error;

  const std::string path = server.socketPath();
  constexpr int kFlooders = 4;
  // Connections made by each, one after the other, each waiting in line for room in the backlog:
  // far more than it holds.
  constexpr int kConnections = 2000;
  std::vector<pid_t> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
          ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
        ::_exit(2);
      for (int made = 0; made < kConnections; ++made) {
        const int fd = testsupport::Connect(path, false);
        if (fd < 0) ::_exit(3);
        ::close(fd);
      }
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    flooders.push_back(child);
  }
  std::atomic<int> running{kFlooders};
  std::thread reaper([&] {
    for (const pid_t child : flooders) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      --running;
    }
  });
  // A member of the group (as far as this process goes: the same user) asks while the flood goes
  // on; each time it is answered: the panel is held.
  std::atomic<int> asked{0}, answered{0};
  std::string lastError;
  std::thread member([&] {
    SocketHidBackend own = Client();
    while (running > 0 && asked < 50) {
      std::string why;
      ++asked;
      if (!own.open(listed[0], why) &&
          why.find("in use by pid " + std::to_string(::getpid())) != std::string::npos)
        ++answered;
      else
        lastError = why;
    }
  });
  // The holder draws all the while.
  const std::uint8_t report[8] = {0x05, 0x86, 1, 2, 3, 4, 5, 6};
  std::size_t written = 0;
  bool failed = false;
  while (running > 0 && !failed) {
    for (int i = 0; i < 64 && !failed; ++i) {
      if (holder->write(report, sizeof report))
        ++written;
      else
        failed = true;
    }
  }
  member.join();
  reaper.join();
  EXPECT_FALSE(failed) << "a write was given up after " << written << " reports";
  EXPECT_TRUE(WaitFor([&] { return Events.ReportCount() == written; }))
      << Events.ReportCount() << " of " << written << " reports delivered";
  EXPECT_TRUE(server.isConnected()) << "the holder still holds the panel";
  EXPECT_GT(asked, 0);
  EXPECT_EQ(answered, asked) << "the last: " << lastError;

  // The flood is answered at its pace, not told line by line: a few notices while it lasts, and
  // one line for the rest once the panel is withdrawn.
  const auto notices = [&] {
    std::lock_guard lock(Events.Mutex);
    return Events.Notices;
  };
  const auto strangers = [&] {
    std::size_t count = 0;
    for (const std::string& notice : notices())
      if (notice.find("not in group velquon-test-users") != std::string::npos) ++count;
    return count;
  };
  EXPECT_EQ(strangers(), static_cast<std::size_t>(RefusalNotices::kToldPerInterval))
      << Events.AllNotices().substr(0, 2000);
  EXPECT_LE(notices().size(), 2u * RefusalNotices::kToldPerInterval);
  holder.reset();
  server.stop();
  EXPECT_EQ(strangers(), static_cast<std::size_t>(RefusalNotices::kToldPerInterval) + 1)
      << "and the line for the rest";
  EXPECT_NE(Events.AllNotices().find("more connections refused within"), std::string::npos)
      << Events.AllNotices().substr(0, 2000);
}
