#pragma once

// Test support: a socket panel that welcomes with a protocol version the test chooses and keeps
// every frame its programs send after their hello, in order, for the screen messages a program
// sends. It takes one program at a time (a new one replaces the last), answers as a panel of its
// version does (one of version 1 cuts off a program that sends anything but reports) and can be
// told to send frames and to drop its program, as a panel service that ends does. Without Qt.

#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"
#include "socket/SocketPanelName.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A fresh directory of this user with mode 0700 for panels, removed with what is in it.
class PanelDirectory {
 public:
  PanelDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vq-screen-XXXXXX").string();
    FPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~PanelDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& path() const { return FPath; }

 private:
  std::string FPath;
};

class ScreenPanel {
 public:
  struct Received {
    int connection;  // 0 for the first program taken, 1 for the next, ...
    hid::socketpanel::Frame frame;
  };

  // Shown: the Visibility frame sent right after the welcome, if any.
  ScreenPanel(const std::string& directory, std::uint8_t version, std::optional<bool> shown)
      : FVersion(version), FShownAtWelcome(shown) {
    FPath = directory + "/" + hid::socketpanel::formatPanelName({0x07C0, 0x1501, 8, ::getpid(), 1});
    FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(FListen, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(FListen, 4), 0);
    FThread = std::thread([this] { run(); });
  }
  ~ScreenPanel() {
    FStop = true;
    FThread.join();
    ::close(FListen);
    ::unlink(FPath.c_str());
  }

  std::vector<Received> frames() const {
    std::lock_guard lock(FMutex);
    return FFrames;
  }
  // The frames of one connection, in order.
  std::vector<hid::socketpanel::Frame> framesOf(int connection) const {
    std::vector<hid::socketpanel::Frame> of;
    for (const Received& received : frames())
      if (received.connection == connection) of.push_back(received.frame);
    return of;
  }
  int connections() const {
    std::lock_guard lock(FMutex);
    return FConnections;
  }
  // Whether a program is taken and has had its welcome (and the Visibility frame after it).
  bool connected() const {
    std::lock_guard lock(FMutex);
    return FClient != nullptr;
  }
  bool cutOff() const { return FCutOff; }
  // Sends the encoded frame to the program; false without one.
  bool send(const std::vector<std::uint8_t>& frame) {
    std::shared_ptr<hid::socketpanel::FrameChannel> client;
    {
      std::lock_guard lock(FMutex);
      client = FClient;
    }
    return client && client->send(frame, 1000);
  }
  // Welcomes the programs that come from now on only after Ms milliseconds.
  void delayWelcome(int ms) { FWelcomeDelayMs = ms; }
  // Ends the program's connection, as a service that stops does.
  void drop() {
    std::lock_guard lock(FMutex);
    if (FClient) FClient->shutdown("the panel went");
    FClient.reset();
  }

 private:
  void run() {
    while (!FStop) {
      std::shared_ptr<hid::socketpanel::FrameChannel> client;
      {
        std::lock_guard lock(FMutex);
        client = FClient;
      }
      pollfd entries[2] = {{FListen, POLLIN, 0}, {client ? client->fd() : -1, POLLIN, 0}};
      ::poll(entries, 2, 10);
      if (entries[0].revents & POLLIN) take();
      if (client && entries[1].revents) drain(client);
    }
  }
  void take() {
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    auto client = std::make_shared<hid::socketpanel::FrameChannel>(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(FWelcomeDelayMs.load()));
    client->send(hid::socketpanel::encodeWelcome(FVersion), 1000);
    if (FShownAtWelcome) client->send(hid::socketpanel::encodeVisibility(*FShownAtWelcome), 1000);
    std::lock_guard lock(FMutex);
    FClient = client;
    FIndex = FConnections++;
  }
  void drain(const std::shared_ptr<hid::socketpanel::FrameChannel>& client) {
    for (;;) {
      hid::socketpanel::Frame frame;
      const auto status = client->receive(frame, 0);
      std::lock_guard lock(FMutex);
      if (status == hid::socketpanel::FrameChannel::Status::Timeout) return;
      if (status == hid::socketpanel::FrameChannel::Status::Closed) {
        if (FClient == client) FClient.reset();
        return;
      }
      // The program's hello, which says it comes to use the panel, is no message of its own.
      if (frame.kind == hid::socketpanel::FrameKind::Hello) continue;
      FFrames.push_back({FIndex, frame});
      if (FVersion < hid::socketpanel::kScreenMessagesVersion &&
          frame.kind != hid::socketpanel::FrameKind::Report) {
        // An older panel knows only reports from a program.
        FCutOff = true;
        client->shutdown("the program sent a frame that only a panel sends");
        FClient.reset();
        return;
      }
    }
  }

  const std::uint8_t FVersion;
  const std::optional<bool> FShownAtWelcome;
  std::string FPath;
  int FListen = -1;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FCutOff{false};
  std::atomic<int> FWelcomeDelayMs{0};
  mutable std::mutex FMutex;
  std::shared_ptr<hid::socketpanel::FrameChannel> FClient;
  int FConnections = 0;
  int FIndex = -1;
  std::vector<Received> FFrames;
  std::thread FThread;
};

}  // namespace testsupport
