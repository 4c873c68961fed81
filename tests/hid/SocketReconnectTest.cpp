// Socket panels that break off, stall or stay silent, as a holder of the controller's panel sees
// them: dropped as an unplug without stalling the program's thread, and found again.

#include "backends/socket/SocketHidBackend.h"
#include "hid/JvHidDeviceController.h"
#include "socket/SocketFraming.h"
#include "tests/support/ByteList.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/SocketBackendFixture.h"
#include "tests/support/StalledPanelWrites.h"
#include "tests/support/VirtualHidFixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace hid;
using namespace hid::socketpanel;
using testsupport::Bytes;
using testsupport::ExpectGivenUpInTime;
using testsupport::Listen;
using testsupport::PanelFile;
using testsupport::SocketBackendTest;
using testsupport::UntilAWriteFails;
using testsupport::WaitFor;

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
