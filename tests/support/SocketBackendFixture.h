#pragma once

// Test support: the fixture of the tests of socket panels, as a program and as the panel see them:
// a panel directory of the test's own, a socket backend that lists the panels in it, and what a
// panel server started there reports; the socket file names of panels in it; and peers of another
// user.

#include "backends/socket/SocketHidBackend.h"
#include "server/SocketPanelServer.h"
#include "socket/SocketPanelName.h"
#include "tests/support/PrivateDirectory.h"
#include "tests/support/ServerEvents.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The socket file name of a 07C0:1501 panel with 8-byte input reports, offered by the process pid
// as its serial'th offer.
inline std::string PanelFile(pid_t pid = ::getpid(), std::uint32_t serial = 1) {
  return hid::socketpanel::formatPanelName({0x07C0, 0x1501, 8, pid, serial});
}

class SocketBackendTest : public ::testing::Test {
 protected:
  // Starts the server in the directory (under fileName where given); the path of its socket.
  std::string Start(hid::socketpanel::SocketPanelServer& server, const std::string& fileName = {}) {
    std::string error;
    EXPECT_TRUE(server.start(error, Directory.path(), fileName)) << error;
    return server.socketPath();
  }
  // The one panel that the backend lists.
  hid::InterfaceInfo Only() {
    const std::vector<hid::InterfaceInfo> listed = Backend.enumerate();
    EXPECT_EQ(listed.size(), 1u);
    return listed.empty() ? hid::InterfaceInfo{} : listed[0];
  }

  PrivateDirectory Directory;
  hid::SocketHidBackend Backend{Directory.path()};
  ServerEvents Events;
};

// A peer of another user: a child process that is root when forked and then becomes nobody.
class OtherUserTest : public SocketBackendTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  }
};

}  // namespace testsupport
