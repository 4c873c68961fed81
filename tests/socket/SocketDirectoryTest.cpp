// The panel directory's policy: only a private real directory of this user is used, the runtime
// directory first, then the fallback.

#include "socket/SocketDirectory.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/PrivateDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace hid::socketpanel;
using testsupport::kOtherUser;
using testsupport::PrivateDirectory;

// Sets up directories, a link and a plain file under PrivateDirectory bases and hands them to
// privateDirectoryProblem, which answers an empty string for a usable directory and a reason for
// an unusable one. resolvePanelDirectory gets a runtime path and a fallback base and returns the
// chosen path with its problem text. In the last test the steps build on each other: the mode
// change and the replaced fallback stay in force for the calls after them.
TEST(SocketDirectory, OnlyAPrivateRealDirectoryOfThisUserIsUsed) {
  PrivateDirectory base;
  EXPECT_EQ(privateDirectoryProblem(base / "made", true), "");
  struct stat made {};
  ASSERT_EQ(::stat((base / "made").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u) << "created for the user alone";

  ASSERT_EQ(::mkdir((base / "group").c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, so chmod sets the exact bits: under umask 077 a plain mkdir
  // with 0750 would yield 0700 and pass the check.
  ASSERT_EQ(::chmod((base / "group").c_str(), 0750), 0);
  EXPECT_NE(privateDirectoryProblem(base / "group", true).find("mode 0750"), std::string::npos);
  ASSERT_EQ(::mkdir((base / "world").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((base / "world").c_str(), 0701), 0);
  EXPECT_NE(privateDirectoryProblem(base / "world", false), "");

  ASSERT_EQ(::symlink((base / "made").c_str(), (base / "link").c_str()), 0);
  EXPECT_NE(privateDirectoryProblem(base / "link", true).find("symbolic link"), std::string::npos)
      << "a link to a fit directory is refused all the same";

  // A failed open gives -1, and close(-1) fails too, so this one assertion covers both calls.
  ASSERT_EQ(::close(::open((base / "file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  EXPECT_NE(privateDirectoryProblem(base / "file", true).find("not a directory"),
            std::string::npos);
  // With false nothing is created, so absence itself is the problem; with true the missing "made"
  // was created above.
  EXPECT_NE(privateDirectoryProblem(base / "missing", false), "");
}

TEST(SocketDirectory, ADirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  PrivateDirectory base;
  // Mode 0700 leaves the owner as the only reason for refusal.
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

  // An unset and an empty runtime path count alike. The fallback directory must exist after these
  // calls, since the rmdir below asserts that it removes it.
  EXPECT_EQ(resolvePanelDirectory(nullptr, fallback.path()).path, fallbackPath);
  EXPECT_EQ(resolvePanelDirectory("", fallback.path()).path, fallbackPath);

  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
  chosen = resolvePanelDirectory(runtime.path().c_str(), fallback.path());
  EXPECT_EQ(chosen.path, fallbackPath) << "a runtime directory that others reach is not used";

  // A fallback that someone made a link is not used, and the reason is given.
  ASSERT_EQ(::rmdir(fallbackPath.c_str()), 0);
  // The reason must name the link itself, not the 0755 mode of the directory it leads to.
  ASSERT_EQ(::symlink(runtime.path().c_str(), fallbackPath.c_str()), 0);
  chosen = resolvePanelDirectory(nullptr, fallback.path());
  EXPECT_NE(chosen.problem.find("symbolic link"), std::string::npos);
}
