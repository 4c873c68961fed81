// The panel service's screens without a kernel: the panel model on the in-process bus as the USB
// panel, programs on the shared socket panel (speaking the socket protocol themselves, or through
// the socket backend and the panel core, as LCDd's module and the C interface do), on a clock the
// test drives. Which screen the panel shows and when, what a switch writes, where the keys go,
// and programs that misbehave.

#include "backends/socket/SocketHidBackend.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "core/PanelSession.h"
#include "emulator/PanelModel.h"
#include "emulator/VirtualPanel.h"
#include "service/AccessPolicy.h"
#include "service/ScreenService.h"
#include "socket/ScreenListing.h"
#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"
#include "tests/service/ProgramReports.h"
#include "tests/support/GlassPicture.h"
#include "tests/support/LocalSocket.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using hid::socketpanel::FrameChannel;
using hid::socketpanel::FrameKind;
using hid::socketpanel::ScreenPriority;
using service::ScreenService;
using testsupport::LitLeds;
using testsupport::Picture;
using testsupport::Shows;
using testsupport::WaitFor;
namespace sp = hid::socketpanel;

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

// A picture of its own for each seed: a few pixels, so that two differ in a few bytes only.
protocol::PageFrame Marks(int seed) {
  return Picture({{seed % 128, seed % 64}, {(seed * 7) % 128, 63 - seed % 64}, {5, 5}});
}

// A program that speaks the socket protocol itself: says hello, reads its welcome and whether it
// is shown, sends reports and the screen messages, and reads what the panel sends.
class RawProgram {
 public:
  explicit RawProgram(const std::string& path) : Channel(testsupport::Connect(path)) {
    sp::Frame frame;
    if (Channel.receive(frame, 30000) != FrameChannel::Status::Frame) return;
    if (frame.kind == FrameKind::Refusal) {
      Refusal.assign(frame.payload.begin(), frame.payload.end());
      return;
    }
    Welcomed = sp::decodeWelcome(frame) >= sp::kScreenMessagesVersion;
    if (Channel.receive(frame, 30000) == FrameChannel::Status::Frame)
      Shown = sp::decodeVisibility(frame);
  }
  bool send(const std::vector<std::uint8_t>& frame) { return Channel.send(frame, 30000); }
  bool sendReports(const std::vector<protocol::Report>& reports) {
    for (const protocol::Report& report : reports)
      if (!send(sp::encodeFrame(FrameKind::Report, report.data(), report.size()))) return false;
    return true;
  }
  // Draws a whole picture and marks its end.
  bool show(const protocol::PageFrame& picture) {
    return sendReports(First ? Drawer.attach(picture) : Drawer.draw(picture)) &&
           send(sp::encodeFrameEnd()) && !(First = false);
  }
  // The next visibility notice, skipping input reports (kept in Inputs).
  std::optional<bool> nextVisibility() {
    sp::Frame frame;
    while (Channel.receive(frame, 30000) == FrameChannel::Status::Frame) {
      if (frame.kind == FrameKind::Visibility) return sp::decodeVisibility(frame);
      Inputs.push_back(frame.payload);
    }
    return std::nullopt;
  }
  // Input reports that come within the time.
  std::vector<std::vector<std::uint8_t>> inputs(int timeoutMs) {
    sp::Frame frame;
    while (Channel.receive(frame, timeoutMs) == FrameChannel::Status::Frame)
      if (frame.kind == FrameKind::Report) Inputs.push_back(frame.payload);
    return Inputs;
  }

  FrameChannel Channel;
  bool Welcomed = false;
  std::optional<bool> Shown;
  std::string Refusal;
  std::vector<std::vector<std::uint8_t>> Inputs;
  testsupport::ProgramReports Drawer;
  bool First = true;
};

class ScreenServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/vq-screens-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    Directory = base;
    ASSERT_EQ(::chmod(base, 0755), 0);
    Model = std::make_shared<emulator::VirtualPanel>(emulator::VirtualPanel::ReportLog::Kept);
    Device = Usb->plug(0x07C0, 0x1501, 8, 1, {},
                       [model = Model](const std::uint8_t* report, std::size_t length) {
                         model->feed(report, length);
                       });
  }
  void TearDown() override {
    Service.reset();
    std::filesystem::remove_all(Directory);
  }

  void StartService(ScreenService::Clock::duration rotate = 8s, bool drivenClock = true) {
    ScreenService::Options options;
    options.directory = Directory;
    options.sharing = {service::groupAdmission(::getegid(), "velquon-test-users"), 1};
    options.groupName = "velquon-test-users";
    // Standby (12) for the shown program alone, volume up (16) for the input device alone;
    // Display (15) and P<P (34) step through the screens.
    options.routes = {{12, remote::Route::Holder},
                      {16, remote::Route::InputDevice},
                      {15, remote::Route::NextScreen},
                      {34, remote::Route::PreviousScreen}};
    options.schedule = {rotate, 5s};
    if (drivenClock) options.clock = [this] { return Now.load(); };
    options.keys = [this](const core::RemoteEvent& event) {
      std::lock_guard lock(Mutex);
      if (event.kind == protocol::PressKind::Press) DeviceKeys.push_back(event.code.command);
    };
    options.log = [this](const std::string& line) {
      std::lock_guard lock(Mutex);
      Lines.push_back(line);
    };
    Service = std::make_unique<ScreenService>(Usb, std::move(options));
    std::string error;
    ASSERT_TRUE(Service->start(error)) << error;
    ASSERT_TRUE(WaitFor([&] { return !Service->socketPath().empty(); }, 30000));
  }

  void Advance(std::chrono::milliseconds by) {
    Now = Now.load() + by;
    Service->poke();
  }
  // The name of the screen shown now; empty for none.
  std::string ShownName() const {
    for (const ScreenService::ScreenInfo& screen : Service->screens())
      if (screen.shown) return screen.name;
    return {};
  }
  std::string Log() {
    std::lock_guard lock(Mutex);
    std::string all;
    for (const std::string& line : Lines) all += line + "\n";
    return all;
  }
  bool ModesOn() const {
    return Model->isRc5ModeOn() && Model->isLcdModeOn() && Model->isIicModeOn();
  }

  std::string Directory;
  std::shared_ptr<hid::VirtualHidBackend> Usb = std::make_shared<hid::VirtualHidBackend>();
  std::shared_ptr<emulator::VirtualPanel> Model;
  std::shared_ptr<hid::VirtualHidBackend::Device> Device;
  std::unique_ptr<ScreenService> Service;
  std::atomic<ScreenService::Clock::time_point> Now{ScreenService::Clock::time_point{} + 1000h};
  std::mutex Mutex;
  std::vector<int> DeviceKeys;
  std::vector<std::string> Lines;
};

}  // namespace

TEST_F(ScreenServiceTest, ScreensTakeTurnsAndASwitchWritesOnlyTheDifferingBytes) {
  StartService();
  RawProgram first(Service->socketPath()), second(Service->socketPath());
  ASSERT_TRUE(first.Welcomed && second.Welcomed) << first.Refusal << second.Refusal;
  EXPECT_EQ(first.Shown, false) << "nothing drawn yet";
  EXPECT_EQ(second.Shown, false);
  // Two busy pictures, every byte lit somewhere, that differ in three column bytes.
  protocol::PageFrame a;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>((i * 37) | 1);
  protocol::PageFrame b = a;
  for (std::size_t i : {5u, 300u, 1000u}) b[i] ^= 0x10;
  ASSERT_TRUE(first.show(a));
  ASSERT_TRUE(second.show(b));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, a); }, 30000)) << Log();
  EXPECT_EQ(first.nextVisibility(), true) << "the first that drew is shown until its turn is over";
  // The second program's picture taken in, and the first one's written whole.
  ASSERT_TRUE(WaitFor([&] { return Service->screens().at(1).pictures == 1; }, 30000));
  ASSERT_TRUE(WaitFor([&] { return Service->picturesWritten() == 2; }, 30000)) << "blank, then a";

  const std::size_t before = Model->reportLogSize();
  Advance(8s);
  EXPECT_EQ(second.nextVisibility(), true);
  EXPECT_EQ(first.nextVisibility(), false);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, b); }, 30000)) << Log();
  const std::size_t switchReports = Model->reportLogSize() - before;
  // A full refresh of b is 8 pages of both halves; the switch sends the columns that differ.
  testsupport::ProgramReports full;
  const std::size_t fullRefresh = full.attach(b).size();
  EXPECT_LT(switchReports * 10, fullRefresh) << switchReports << " reports for the switch";
  RecordProperty("switch_reports", static_cast<int>(switchReports));
  RecordProperty("full_refresh_reports", static_cast<int>(fullRefresh));
  EXPECT_NE(Log().find("its turn"), std::string::npos) << Log();

  Advance(8s);
  EXPECT_EQ(first.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, a); }, 30000));
}

// On the steady clock, with short turns: the service keeps its own time, a screen that comes
// beside another starts the turns without anyone asking.
TEST_F(ScreenServiceTest, TurnsComeByThemselves) {
  StartService(20ms, false);
  RawProgram first(Service->socketPath());
  ASSERT_TRUE(first.show(Marks(1)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000));
  EXPECT_EQ(first.nextVisibility(), true);
  RawProgram second(Service->socketPath());
  ASSERT_TRUE(second.show(Marks(2)));
  EXPECT_EQ(second.nextVisibility(), true);
  EXPECT_EQ(first.nextVisibility(), false);
  EXPECT_EQ(first.nextVisibility(), true);
}

TEST_F(ScreenServiceTest, AnAlertTakesOverForItsTimeAndHandsBack) {
  StartService();
  RawProgram clock(Service->socketPath());
  ASSERT_TRUE(clock.send(sp::encodeScreen({ScreenPriority::Info, 0, "clock"})));
  ASSERT_TRUE(clock.show(Marks(1)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000));
  EXPECT_EQ(clock.nextVisibility(), true);
  RawProgram doorbell(Service->socketPath());
  EXPECT_EQ(doorbell.Shown, false) << "an info screen, until it asks";
  ASSERT_TRUE(doorbell.show(Marks(9)));
  ASSERT_TRUE(doorbell.send(sp::encodeScreen({ScreenPriority::Alert, 3000, "doorbell"})));
  EXPECT_EQ(doorbell.nextVisibility(), true);
  EXPECT_EQ(clock.nextVisibility(), false);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(9)); }, 30000)) << Log();
  EXPECT_EQ(ShownName(), "doorbell");

  Advance(2999ms);
  Advance(0ms);
  EXPECT_EQ(ShownName(), "doorbell");
  Advance(1ms);
  EXPECT_EQ(clock.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000)) << Log();
  EXPECT_NE(Log().find("an alert's time is up"), std::string::npos) << Log();

  // The listing, as a program that only asks is told it on the socket.
  std::string error;
  const auto listed = sp::listScreens(Service->socketPath(), error);
  ASSERT_TRUE(listed) << error;
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0],
            (sp::ListedScreen{static_cast<std::uint32_t>(::getpid()),
                              static_cast<std::uint32_t>(::geteuid()), ScreenPriority::Info, true,
                              Service->screens()[0].owner.program, "clock"}));
  EXPECT_EQ((*listed)[1].name, "doorbell");
  EXPECT_EQ((*listed)[1].priority, ScreenPriority::Alert);
  EXPECT_FALSE((*listed)[1].shown);
  EXPECT_EQ(Service->screens().size(), 2u) << "a listing is no screen";

  // The same from the service itself: both screens, names, priorities and which is shown.
  const std::vector<ScreenService::ScreenInfo> screens = Service->screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].name, "clock");
  EXPECT_EQ(screens[0].priority, ScreenPriority::Info);
  EXPECT_TRUE(screens[0].shown);
  EXPECT_EQ(screens[1].priority, ScreenPriority::Alert);
  EXPECT_EQ(screens[1].owner.pid, ::getpid());

  // A program that asks to be shown now is.
  EXPECT_EQ(doorbell.nextVisibility(), false) << "hidden when its time was up";
  ASSERT_TRUE(doorbell.send(sp::encodeShowNow()));
  EXPECT_EQ(doorbell.nextVisibility(), true);
}

// A screen takes part from its first whole picture: before, it is listed and not shown, and what
// its program asked (to be shown now) waits for the picture.
TEST_F(ScreenServiceTest, AScreenIsShownFromItsFirstPicture) {
  StartService();
  RawProgram first(Service->socketPath());
  ASSERT_TRUE(first.Welcomed) << first.Refusal;
  EXPECT_EQ(first.Shown, false) << "alone, but with nothing drawn";
  ASSERT_TRUE(WaitFor([&] { return Service->screens().size() == 1; }, 30000));
  EXPECT_FALSE(Service->screens()[0].shown);
  EXPECT_NE(Log().find("waits for its first picture"), std::string::npos) << Log();
  ASSERT_TRUE(first.show(Marks(1)));
  EXPECT_EQ(first.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000)) << Log();

  RawProgram second(Service->socketPath());
  EXPECT_EQ(second.Shown, false);
  ASSERT_TRUE(second.send(sp::encodeShowNow()));
  ASSERT_TRUE(second.show(Marks(2)));
  EXPECT_EQ(second.nextVisibility(), true) << "shown as it asked, once it drew";
  EXPECT_EQ(first.nextVisibility(), false);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(2)); }, 30000)) << Log();
}

// A program that marks nothing (the component) has its first picture once its reports pause.
TEST_F(ScreenServiceTest, AProgramThatMarksNothingIsShownOnceItsReportsPause) {
  StartService();
  RawProgram program(Service->socketPath());
  EXPECT_EQ(program.Shown, false);
  testsupport::ProgramReports drawer;
  ASSERT_TRUE(program.sendReports(drawer.attach(Marks(3))));
  // A program's frames are taken in order: once its name is listed, its reports are in.
  ASSERT_TRUE(program.send(sp::encodeScreen({ScreenPriority::Info, 0, "marks nothing"})));
  ASSERT_TRUE(WaitFor([&] { return Service->screens().at(0).name == "marks nothing"; }, 30000));
  EXPECT_EQ(ShownName(), "") << "no pause yet";
  Advance(20ms);
  EXPECT_EQ(program.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(3)); }, 30000)) << Log();
  EXPECT_EQ(Service->screens().at(0).pictures, 1u);
}

// An alert whose program asks before it draws (velquon show --priority alert): the info screen
// stays until the alert's picture is whole, the panel goes from one picture to the other without
// a blank between, and the alert's time counts from the switch.
TEST_F(ScreenServiceTest, AnAlertIsShownWithItsFirstPictureAndItsTimeCountsFromThere) {
  StartService();
  // Two pictures with every byte lit, that differ in most bytes.
  protocol::PageFrame info, alert;
  for (std::size_t i = 0; i < info.size(); ++i) {
    info[i] = static_cast<std::uint8_t>((i * 37) | 1);
    alert[i] = static_cast<std::uint8_t>((i * 53) | 2);
  }
  RawProgram clock(Service->socketPath());
  ASSERT_TRUE(clock.show(info));
  EXPECT_EQ(clock.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, info); }, 30000)) << Log();

  RawProgram doorbell(Service->socketPath());
  EXPECT_EQ(doorbell.Shown, false);
  ASSERT_TRUE(doorbell.send(sp::encodeScreen({ScreenPriority::Alert, 3000, "doorbell"})));
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto screens = Service->screens();
        return screens.size() == 2 && screens[1].priority == ScreenPriority::Alert;
      },
      30000));
  EXPECT_EQ(ShownName(), Service->screens()[0].name) << "the alert has no picture yet";
  Advance(2s);  // its picture takes a while
  ASSERT_TRUE(doorbell.show(alert));
  EXPECT_EQ(doorbell.nextVisibility(), true);
  EXPECT_EQ(clock.nextVisibility(), false);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, alert); }, 30000)) << Log();

  // Every glass the panel passed through, once it showed the info screen: each column byte the
  // info screen's or the alert's, never blank.
  emulator::PanelModel replay;
  bool reached = false;
  std::size_t between = 0;
  for (const std::vector<std::uint8_t>& report : Model->reportLog()) {
    replay.feed(report);
    const protocol::PageFrame& glass = replay.glass();
    if (!reached) {
      reached = glass == info;
      continue;
    }
    ++between;
    for (std::size_t i = 0; i < glass.size(); ++i)
      ASSERT_TRUE(glass[i] == info[i] || glass[i] == alert[i])
          << "byte " << i << " is " << int(glass[i]) << " after " << between << " reports";
  }
  EXPECT_TRUE(reached);
  EXPECT_EQ(replay.glass(), alert);

  // 2999 ms after the switch the alert is still shown (a picture it draws then is written), and
  // at 3000 ms its time is up.
  Advance(2999ms);
  ASSERT_TRUE(doorbell.show(Marks(9)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(9)); }, 30000)) << Log();
  Advance(1ms);
  EXPECT_EQ(clock.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, info); }, 30000)) << Log();
}

TEST_F(ScreenServiceTest, KeysGoToTheShownProgramAndTheInputDeviceAndTheScreenKeysSwitch) {
  StartService(0s);
  RawProgram first(Service->socketPath()), second(Service->socketPath());
  ASSERT_TRUE(first.show(Marks(1)));
  ASSERT_TRUE(second.show(Marks(2)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000));
  for (const auto& [command, toggle] :
       std::vector<std::pair<int, bool>>{{20, true}, {12, false}, {16, true}, {21, false}})
    Device->sendInput(Rc5(command, toggle));
  ASSERT_TRUE(WaitFor([&] { return first.inputs(50).size() == 3; }, 30000));
  EXPECT_EQ(first.Inputs,
            (std::vector<std::vector<std::uint8_t>>{Rc5(20, true), Rc5(12, false), Rc5(21, false)}))
      << "every code but the one for the input device alone";
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard lock(Mutex);
        return DeviceKeys.size() == 3;
      },
      30000));
  {
    std::lock_guard lock(Mutex);
    EXPECT_EQ(DeviceKeys, (std::vector<int>{20, 16, 21})) << "every code but the program's";
  }
  // The next-screen key: the service's own; the second screen is shown, and its program alone
  // gets the codes from then on.
  Device->sendInput(Rc5(15, true));
  EXPECT_EQ(second.nextVisibility(), true);
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(2)); }, 30000));
  Device->sendInput(Rc5(22, true));
  ASSERT_TRUE(WaitFor([&] { return second.inputs(50).size() == 1; }, 30000));
  EXPECT_EQ(second.Inputs, (std::vector<std::vector<std::uint8_t>>{Rc5(22, true)}));
  EXPECT_EQ(first.inputs(50).size(), 3u) << "the hidden program gets no key";
  Device->sendInput(Rc5(34, false));
  EXPECT_EQ(first.nextVisibility(), true);
  {
    std::lock_guard lock(Mutex);
    EXPECT_EQ(DeviceKeys, (std::vector<int>{20, 16, 21, 22})) << "the screen keys are kept";
  }
}

TEST_F(ScreenServiceTest, AShownProgramThatReadsNothingHoldsUpNoKeyOfTheInputDevice) {
  StartService(0s);
  RawProgram stuck(Service->socketPath());
  ASSERT_TRUE(stuck.show(Marks(1)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000));
  // Far more codes than its socket takes: each one is for the program too, which never reads. They
  // come in batches that the panel's connection keeps whole (it keeps up to 1024 input reports).
  constexpr int kPresses = 30000, kBatch = 500;
  for (int sent = 0; sent < kPresses; sent += kBatch) {
    for (int i = sent; i < sent + kBatch; ++i) Device->sendInput(Rc5(20, i % 2 == 0));
    ASSERT_TRUE(WaitFor(
        [&] {
          std::lock_guard lock(Mutex);
          return DeviceKeys.size() == static_cast<std::size_t>(sent + kBatch);
        },
        30000))
        << DeviceKeys.size() << " of " << sent + kBatch << " presses reached the input device";
  }
  // The service goes on: a program that comes now is shown once the one that read nothing has gone
  // or had its turn.
  RawProgram next(Service->socketPath());
  ASSERT_TRUE(next.show(Marks(2)));
  ASSERT_TRUE(next.Shown.has_value());
}

TEST_F(ScreenServiceTest, AProgramsReportsChangeItsOwnScreenOnly) {
  StartService();
  RawProgram shown(Service->socketPath()), other(Service->socketPath());
  ASSERT_TRUE(shown.show(Marks(1)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000));
  // The hidden one switches the receiver and the LCD off and draws half a picture.
  ASSERT_TRUE(other.sendReports({protocol::rc5ModeReport(false), protocol::lcdModeReport(false)}));
  ASSERT_TRUE(other.send(sp::encodeFrameEnd()));
  // The shown one goes on; its pictures arrive whole.
  for (int seed = 2; seed < 6; ++seed) {
    ASSERT_TRUE(shown.show(Marks(seed)));
    ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(seed)); }, 30000));
  }
  EXPECT_TRUE(ModesOn()) << "the panel's modes are the service's";
  Device->sendInput(Rc5(20, true));
  ASSERT_TRUE(WaitFor([&] { return shown.inputs(50).size() == 1; }, 30000));
}

TEST_F(ScreenServiceTest, ProgramsThatMisbehaveCostTheOthersNothing) {
  StartService();
  RawProgram shown(Service->socketPath());
  ASSERT_TRUE(shown.show(Marks(1)));
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(1)); }, 30000));
  // One that says hello and nothing more, one that sends a malformed frame, one that floods
  // without pause and never reads.
  RawProgram silent(Service->socketPath()), malformed(Service->socketPath());
  ASSERT_TRUE(malformed.send({'S', 5, 9, 0, 0, 0, 0}));  // a priority beyond alert
  ASSERT_TRUE(WaitFor([&] { return Service->screens().size() == 2; }, 30000)) << Log();
  EXPECT_NE(Log().find("malformed screen request"), std::string::npos) << Log();
  const int flooderFd = testsupport::Connect(Service->socketPath());
  ASSERT_GE(flooderFd, 0);
  std::atomic<bool> flooding{true};
  std::thread flooder([&] {
    const std::vector<std::uint8_t> report =
        sp::encodeFrame(FrameKind::Report, protocol::lcdModeReport(true).data(), 8);
    std::vector<std::uint8_t> burst;
    for (int i = 0; i < 200; ++i) burst.insert(burst.end(), report.begin(), report.end());
    while (flooding && ::send(flooderFd, burst.data(), burst.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  ASSERT_TRUE(WaitFor([&] { return Service->screens().size() == 3; }, 30000)) << Log();
  // The shown program's pictures still come through, whole, one after the other.
  for (int seed = 2; seed < 12; ++seed) {
    ASSERT_TRUE(shown.show(Marks(seed)));
    ASSERT_TRUE(WaitFor([&] { return Shows(*Model, Marks(seed)); }, 30000)) << seed;
  }
  flooding = false;
  ::shutdown(flooderFd, SHUT_RDWR);
  flooder.join();
  ::close(flooderFd);

  // The shown one dies in the middle of a picture: the half is never shown and its screen goes
  // at once. The silent one, which never drew, is not shown: the panel is as with no screen.
  const std::vector<protocol::Report> half = shown.Drawer.draw(Picture({{0, 0}, {127, 63}}));
  ASSERT_TRUE(shown.sendReports({half.begin(), half.begin() + half.size() / 2}));
  ::shutdown(shown.Channel.fd(), SHUT_RDWR);
  ASSERT_TRUE(WaitFor([&] { return Service->screens().size() == 1; }, 30000)) << Log();
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, {}) && LitLeds(*Model).empty(); }, 30000))
      << "blank and dark";
  EXPECT_FALSE(Service->screens().at(0).shown);
  EXPECT_NE(Log().find("waits for its first picture"), std::string::npos) << Log();
}

TEST_F(ScreenServiceTest, ThirtyTwoScreensAndTheNextIsToldWhy) {
  StartService();
  std::vector<std::unique_ptr<RawProgram>> programs;
  for (std::size_t i = 0; i < ScreenService::kMaxScreens; ++i) {
    programs.push_back(std::make_unique<RawProgram>(Service->socketPath()));
    ASSERT_TRUE(programs.back()->Welcomed) << i << ": " << programs.back()->Refusal;
  }
  RawProgram beyond(Service->socketPath());
  EXPECT_FALSE(beyond.Welcomed);
  EXPECT_NE(beyond.Refusal.find("32"), std::string::npos) << beyond.Refusal;
  programs.pop_back();
  ASSERT_TRUE(WaitFor([&] { return Service->screens().size() == 31; }, 30000));
  RawProgram again(Service->socketPath());
  EXPECT_TRUE(again.Welcomed) << again.Refusal;
}

TEST_F(ScreenServiceTest, AProgramOnThePanelCoreIsAScreenAndSeesTheUsualPanel) {
  StartService();
  auto programs = std::make_shared<hid::SocketHidBackend>(
      hid::SocketHidBackend::Shared{Directory, {::geteuid()}});
  core::PanelSession program(programs, {});
  std::string error;
  program.open(error);
  ASSERT_TRUE(WaitFor([&] { return program.attached(); }, 30000)) << error;
  const protocol::PageFrame picture = Picture({{0, 0}, {127, 63}, {64, 32}});
  program.show(picture);
  program.setLeds(0b00101);
  // A program that marks no frames: shown once its reports pause.
  Advance(20ms);
  ASSERT_TRUE(WaitFor(
      [&] {
        Advance(20ms);
        return Shows(*Model, picture) && LitLeds(*Model) == std::vector<int>{1, 3};
      },
      30000))
      << Log();
  Device->sendInput(Rc5(20, true));
  const std::optional<core::RemoteEvent> key = program.nextEvent(30s);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->code.command, 20);
  program.close();
  ASSERT_TRUE(WaitFor([&] { return Service->screens().empty(); }, 30000));
  // With no screen, blank and dark, and LED 4 shows the toggle bit of the codes again.
  ASSERT_TRUE(WaitFor([&] { return Shows(*Model, {}) && LitLeds(*Model).empty(); }, 30000));
  EXPECT_TRUE(ModesOn());
  Device->sendInput(Rc5(21, true));
  ASSERT_TRUE(WaitFor([&] { return LitLeds(*Model) == std::vector<int>{4}; }, 30000));
  EXPECT_NE(Log().find("pid " + std::to_string(::getpid()) + " let go of screen"),
            std::string::npos)
      << Log();
}
