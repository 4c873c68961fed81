// The panel service's share without a kernel: the panel model on the in-process bus as the USB
// panel, programs on the shared socket panel through the socket backend and the panel core, as
// LCDd's module and the C interface hold it. One writer at a time, the keys' routes, the hand-over
// from one holder to the next (also from one that dies in the middle of a frame), and the USB
// panel unplugged and plugged in under a holder.

#include "GlassPicture.h"
#include "LocalSocket.h"
#include "PanelSession.h"
#include "PanelShare.h"
#include "ReportForwarder.h"
#include "SocketHidBackend.h"
#include "VirtualHidBackend.h"
#include "VirtualPanel.h"
#include "Waiting.h"
#include "protocol/PageFrame.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;
using Reports = std::vector<std::vector<std::uint8_t>>;

using testsupport::LitLeds;
using testsupport::Picture;
using testsupport::Shows;

// The panel's input report for an RC5 code (address 0).
std::vector<std::uint8_t> Rc5(int command, bool toggle) {
  return {0x0C,
          static_cast<std::uint8_t>(command & 0x3F),
          static_cast<std::uint8_t>((toggle ? 0x20 : 0) | (command < 64 ? 0x40 : 0)),
          0,
          0,
          0,
          0,
          0};
}

// What a holder or the share saw, kept for the test's thread.
struct Seen {
  std::mutex Mutex;
  Reports Outputs;                      // a holder's output reports, as written
  std::vector<protocol::Rc5Code> Keys;  // presses
  std::vector<std::string> Lines;       // the share's log
  void Output(const std::uint8_t* report, std::size_t length) {
    std::lock_guard lock(Mutex);
    Outputs.emplace_back(report, report + length);
  }
  void Key(const core::RemoteEvent& event) {
    std::lock_guard lock(Mutex);
    if (event.kind == protocol::PressKind::Press) Keys.push_back(event.code);
  }
  std::vector<int> Commands() {
    std::lock_guard lock(Mutex);
    std::vector<int> commands;
    for (const protocol::Rc5Code& code : Keys) commands.push_back(code.command);
    return commands;
  }
};

class PanelShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/vq-share-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    Directory = base;
    ASSERT_EQ(::chmod(base, 0755), 0);
    Programs = std::make_shared<hid::SocketHidBackend>(
        hid::SocketHidBackend::Shared{Directory, {::geteuid()}});
    PlugPanel();
  }
  void TearDown() override {
    Share.reset();
    std::filesystem::remove_all(Directory);
  }

  void PlugPanel() {
    Model = std::make_shared<emulator::VirtualPanel>(emulator::VirtualPanel::ReportLog::Kept);
    Device = Usb->plug(0x07C0, 0x1501, 8, 1, {},
                       [model = Model](const std::uint8_t* report, std::size_t length) {
                         model->feed(report, length);
                       });
  }

  void StartShare(int holderSendTimeoutMs = share::PanelShare::Options{}.holderSendTimeoutMs) {
    share::PanelShare::Options options;
    options.holderSendTimeoutMs = holderSendTimeoutMs;
    options.directory = Directory;
    options.sharing = {::getegid(), "velquon-test-users"};
    // Standby (12) for the holder alone, volume up (16) for the input device alone.
    options.routes = {{12, remote::Route::Holder}, {16, remote::Route::InputDevice}};
    options.keys = [this](const core::RemoteEvent& event) { ShareSaw.Key(event); };
    options.log = [this](const std::string& line) {
      std::lock_guard lock(ShareSaw.Mutex);
      ShareSaw.Lines.push_back(line);
    };
    Share = std::make_unique<share::PanelShare>(Usb, std::move(options));
    std::string error;
    ASSERT_TRUE(Share->start(error)) << error;
    ASSERT_TRUE(WaitFor([&] { return !Share->socketPath().empty(); }, 30000));
  }

  // A program on the shared panel, as LCDd's module or the C interface holds it.
  std::unique_ptr<core::PanelSession> Holder(Seen& seen) {
    core::PanelSession::Options options;
    options.trace = [&seen](bool output, const std::uint8_t* report, std::size_t length, bool) {
      if (output) seen.Output(report, length);
    };
    auto holder = std::make_unique<core::PanelSession>(Programs, std::move(options));
    std::string error;
    // Refused while the one before is still being let go, it takes the panel offered anew.
    holder->open(error);
    EXPECT_TRUE(WaitFor([&] { return holder->attached(); }, 30000)) << error;
    EXPECT_TRUE(WaitFor([&] { return Share->holderPid() == ::getpid(); }, 30000));
    return holder;
  }

  // The presses that a holder reads, waiting for Count of them.
  static std::vector<int> HolderCommands(core::PanelSession& holder, std::size_t count) {
    std::vector<int> commands;
    while (commands.size() < count) {
      const std::optional<core::RemoteEvent> event = holder.nextEvent(30s);
      if (!event) break;
      if (event->kind == protocol::PressKind::Press) commands.push_back(event->code.command);
    }
    return commands;
  }

  bool ModesOn() const {
    return Model->isRc5ModeOn() && Model->isLcdModeOn() && Model->isIicModeOn();
  }

  std::string Directory;
  std::shared_ptr<hid::VirtualHidBackend> Usb = std::make_shared<hid::VirtualHidBackend>();
  std::shared_ptr<hid::Backend> Programs;  // what programs of the group find
  std::shared_ptr<emulator::VirtualPanel> Model;
  std::shared_ptr<hid::VirtualHidBackend::Device> Device;
  std::unique_ptr<share::PanelShare> Share;
  Seen ShareSaw;
};

TEST_F(PanelShareTest, OnlyTheHoldersReportsReachThePanelAndEveryKeyGoesWhereItsRouteSays) {
  StartShare();
  Model->clearLog();
  Seen holderSaw;
  auto holder = Holder(holderSaw);
  const protocol::PageFrame picture = Picture({{0, 0}, {127, 63}, {64, 32}});
  holder->show(picture);
  holder->setLeds(0b00101);
  // Codes with both toggle bits while the program holds the panel: the share would show them on
  // LED 4 with no holder; now the LEDs are the holder's.
  for (const auto& [command, toggle] :
       std::vector<std::pair<int, bool>>{{20, true}, {12, false}, {16, true}, {21, false}})
    Device->sendInput(Rc5(command, toggle));
  EXPECT_EQ(HolderCommands(*holder, 3), (std::vector<int>{20, 12, 21}))
      << "every code but the one routed to the input device alone";
  ASSERT_TRUE(WaitFor([&] { return ShareSaw.Commands().size() == 3; }, 30000));
  EXPECT_EQ(ShareSaw.Commands(), (std::vector<int>{20, 16, 21}))
      << "every code but the one routed to the holder alone";
  holder->show(Picture({{1, 1}}));
  holder->close();

  // The panel received exactly what the holder wrote, up to its end: then the share's restore.
  std::size_t written = 0;
  {
    std::lock_guard lock(holderSaw.Mutex);
    written = holderSaw.Outputs.size();
  }
  ASSERT_TRUE(WaitFor([&] { return Model->reportLogSize() >= written; }, 30000));
  const auto received = Model->reportLog();
  std::lock_guard lock(holderSaw.Mutex);
  EXPECT_EQ(Reports(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(written)),
            holderSaw.Outputs);
}

TEST_F(PanelShareTest, WithNobodyHoldingItThePanelIsBlankAndDarkButForTheToggleOnLed4) {
  StartShare();
  EXPECT_TRUE(Shows(*Model, {}));
  EXPECT_TRUE(ModesOn());
  Device->sendInput(Rc5(21, true));
  ASSERT_TRUE(WaitFor([&] { return LitLeds(*Model) == std::vector<int>{4}; }, 30000));
  Device->sendInput(Rc5(21, false));
  ASSERT_TRUE(WaitFor([&] { return LitLeds(*Model).empty(); }, 30000));

  // A program that only asks whether the panel is free (velquon list) changes nothing on it.
  std::vector<hid::InterfaceInfo> listed;
  ASSERT_TRUE(WaitFor([&] { return (listed = Programs->enumerate()).size() == 1; }, 30000));
  const std::size_t untouched = Model->reportLogSize();
  EXPECT_EQ(Programs->useProblem(listed[0]), "");
  ASSERT_TRUE(WaitFor([&] { return Share->holderPid() == 0; }, 30000));
  EXPECT_EQ(Model->reportLogSize(), untouched);

  // A holder that lets go as it should (its end sequence switches the modes off)...
  Seen firstSaw;
  auto first = Holder(firstSaw);
  first->show(Picture({{10, 10}, {100, 50}}));
  first->setLeds(0b11111);
  // The holder's reports reach the panel through the share, a moment after they are written.
  EXPECT_TRUE(WaitFor([&] { return LitLeds(*Model) == std::vector<int>{1, 2, 3, 4, 5}; }, 30000));
  // A program that comes meanwhile is told who holds the panel, and takes it once it is free. It
  // is another process, with a backend of its own: to a second session on the same backend the
  // core says that this program holds the panel already, without asking the share.
  const auto otherProgram = std::make_shared<hid::SocketHidBackend>(
      hid::SocketHidBackend::Shared{Directory, {::geteuid()}});
  core::PanelSession waiting(otherProgram, {});
  std::string refused;
  EXPECT_FALSE(waiting.open(refused));
  EXPECT_NE(refused.find("the shared panel is in use by pid " + std::to_string(::getpid())),
            std::string::npos)
      << refused;
  first->close();
  ASSERT_TRUE(WaitFor([&] { return waiting.attached(); }, 30000));
  waiting.close();
  ASSERT_TRUE(WaitFor([&] { return Share->holderPid() == 0; }, 30000));
  ASSERT_TRUE(WaitFor([&] { return ModesOn() && LitLeds(*Model).empty(); }, 30000));
  EXPECT_TRUE(Shows(*Model, {}));

  // ...and one that dies in the middle of a frame: the half selected, a column addressed, bytes
  // written, LED 1 lit.
  std::string error;
  std::unique_ptr<hid::Connection> dying;
  ASSERT_TRUE(WaitFor(
      [&] {
        listed = Programs->enumerate();
        return listed.size() == 1 && (dying = Programs->open(listed[0], error)) != nullptr;
      },
      30000))
      << error;
  ASSERT_TRUE(WaitFor([&] { return Share->holderPid() != 0; }, 30000));
  const std::vector<std::vector<std::uint8_t>> cutShort = {
      {0x02, 0xC2, 0x70, 0xDE, 0, 0, 0, 0},
      {0x05, 0x03, 0xC0, 0x40, 0xBA, 0, 0, 0},
      {0x05, 0x86, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  const std::size_t before = Model->reportLogSize();
  for (const auto& report : cutShort) ASSERT_TRUE(dying->write(report.data(), report.size()));
  ASSERT_TRUE(WaitFor([&] { return Model->reportLogSize() >= before + cutShort.size(); }, 30000));
  EXPECT_EQ(LitLeds(*Model), std::vector<int>{1});
  EXPECT_FALSE(Shows(*Model, {}));
  dying.reset();
  ASSERT_TRUE(WaitFor([&] { return Share->holderPid() == 0; }, 30000));
  ASSERT_TRUE(WaitFor([&] { return LitLeds(*Model).empty() && Shows(*Model, {}); }, 30000));
  EXPECT_TRUE(ModesOn());

  // The next one attaches late and brings its whole picture.
  Seen nextSaw;
  auto next = Holder(nextSaw);
  const protocol::PageFrame picture = Picture({{5, 60}, {120, 3}});
  next->show(picture);
  next->setLeds(0b00010);
  EXPECT_TRUE(WaitFor([&] { return LitLeds(*Model) == std::vector<int>{2}; }, 30000));
  EXPECT_TRUE(Shows(*Model, picture));
}

TEST_F(PanelShareTest, TheUsbPanelUnpluggedUnderAHolderComesBackWithTheHoldersPicture) {
  StartShare();
  Seen holderSaw;
  auto holder = Holder(holderSaw);
  const protocol::PageFrame picture = Picture({{30, 30}, {31, 31}});
  holder->show(picture);
  holder->setLeds(0b01000);
  const std::string offered = Share->socketPath();

  Usb->unplug(Device);
  ASSERT_TRUE(WaitFor([&] { return !holder->attached(); }, 30000))
      << "the socket panel goes with the USB panel";
  EXPECT_EQ(Share->socketPath(), "");
  PlugPanel();
  ASSERT_TRUE(WaitFor([&] { return holder->attached(); }, 30000)) << "and comes back with it";
  EXPECT_NE(Share->socketPath(), offered) << "under a new name";
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, picture); }, 30000));
  EXPECT_EQ(LitLeds(*Model), std::vector<int>{4});

  // The keys still reach both.
  Device->sendInput(Rc5(23, true));
  EXPECT_EQ(HolderCommands(*holder, 1), std::vector<int>{23});
  ASSERT_TRUE(WaitFor([&] { return ShareSaw.Commands() == std::vector<int>{23}; }, 30000));
}

// A holder that takes nothing of what the share sends it: its socket fills up, and the share's
// write to it waits (for longer than the test, so that the holder stays held). Meanwhile every
// key still reaches the input device, and the holder's own reports still reach the panel.
TEST_F(PanelShareTest, AHolderThatReadsNothingHoldsUpNeitherTheKeysNorItsOwnReports) {
  StartShare(10 * testsupport::kSafetyNetMs);
  const int holder = testsupport::Connect(Share->socketPath());
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(WaitFor([&] { return Share->holderPid() == ::getpid(); }, 30000));
  int queued = 0;  // bytes waiting in the holder's socket: the welcome and the reports
  ASSERT_EQ(::ioctl(holder, FIONREAD, &queued), 0);
  // Far more reports than the holder's socket takes (each one occupies a buffer of its own); each
  // a new press (the toggle bit changes), none routed to the holder alone.
  const std::size_t presses = 4000;
  for (std::size_t sent = 0; sent < presses;) {
    for (const std::size_t batch = sent + 50; sent < batch; ++sent)
      Device->sendInput(Rc5(20 + static_cast<int>(sent % 4), sent % 2 == 1));
    ASSERT_TRUE(WaitFor([&] { return ShareSaw.Commands().size() == sent; }, 30000))
        << ShareSaw.Commands().size() << " of " << sent << " keys reached the input device";
  }
  int full = 0;
  ASSERT_EQ(::ioctl(holder, FIONREAD, &full), 0);
  const std::size_t frameLength = 2 + 8;
  EXPECT_LT(static_cast<std::size_t>(full - queued) / frameLength, presses / 2)
      << "the holder's socket took them all: no write had to wait";
  EXPECT_EQ(Share->holderPid(), ::getpid()) << "the write to the holder still waits";

  // The holder's own report: LED 1 lit.
  const std::uint8_t ledOne[] = {'R', 8, 0x02, 0xC2, 0x70, 0xDE, 0, 0, 0, 0};
  ASSERT_EQ(::send(holder, ledOne, sizeof ledOne, MSG_NOSIGNAL),
            static_cast<ssize_t>(sizeof ledOne));
  EXPECT_TRUE(WaitFor([&] { return LitLeds(*Model) == std::vector<int>{1}; }, 30000));
  ::close(holder);  // the waiting write fails at once
  EXPECT_TRUE(WaitFor([&] { return Share->holderPid() == 0; }, 30000));
}

// The forwarder's sink may take its time: whoever puts reports in never waits for it, the reports
// go out in order, and a sink far behind loses the oldest, never more than the bound in memory.
TEST(ReportForwarderTest, PutNeverWaitsForTheSinkAndKeepsTheNewestInOrder) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true;
  int entered = 0;
  std::vector<int> sunk;
  share::ReportForwarder forwarder([&](const std::uint8_t* report, std::size_t length) {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return !held; });
    sunk.push_back(report[0] | report[1] << 8);
    EXPECT_EQ(length, 2u);
    changed.notify_all();
  });
  const auto put = [&](int i) {
    const std::uint8_t report[2] = {static_cast<std::uint8_t>(i),
                                    static_cast<std::uint8_t>(i >> 8)};
    forwarder.put(report, sizeof report);
  };
  put(0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return entered == 1; }));
  }
  // The sink holds the first: every other put returns all the same.
  const int count = 3 * static_cast<int>(share::ReportForwarder::kMaxWaiting);
  for (int i = 1; i < count; ++i) put(i);
  std::unique_lock lock(mutex);
  held = false;
  changed.notify_all();
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] {
    return sunk.size() == share::ReportForwarder::kMaxWaiting + 1;
  })) << sunk.size();
  std::vector<int> expected{0};  // then the newest that fit
  for (int i = count - static_cast<int>(share::ReportForwarder::kMaxWaiting); i < count; ++i)
    expected.push_back(i);
  EXPECT_EQ(sunk, expected);
}

}  // namespace
