// The module's link to a panel, on a virtual interface that feeds the panel model: a panel
// found later gets the whole screen and the LEDs at once, an unchanged screen costs no report,
// an unplugged panel is let go and taken again, close() leaves the panel blank and dark with its
// modes off, the panel named in the settings is the one taken, and remote codes become keys.

#include "backends/socket/SocketHidBackend.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"
#include "lcdd/PanelLink.h"
#include "lcdd/ScreenRenderer.h"
#include "lcdd/Settings.h"
#include "tests/support/ScreenPanel.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using emulator::VirtualPanel;
using lcdd::PanelLink;
using lcdd::PixelFrame;

// One virtual interface with the panel model behind it.
struct Panel {
  std::shared_ptr<hid::VirtualHidBackend::Device> device;
  std::shared_ptr<VirtualPanel> model =
      std::make_shared<VirtualPanel>(VirtualPanel::ReportLog::Kept);

  Panel(hid::VirtualHidBackend& backend, quint16 product = 0x1501) {
    device = backend.plug(0x07C0, product, 8);
    emulator::connectPanel(*device, model);
  }
  PixelFrame glass() const {
    PixelFrame frame;
    for (int y = 0; y < PixelFrame::kHeight; ++y)
      for (int x = 0; x < PixelFrame::kWidth; ++x) frame.set(x, y, model->isLit(x, y));
    return frame;
  }
  std::string leds() const {
    std::string states;
    for (int led = 1; led <= 5; ++led) states += model->isLedLit(led) ? '1' : '0';
    return states;
  }
};

class PanelLinkTest : public ::testing::Test {
 protected:
  PanelLink& Link() {
    if (!FLink)
      FLink = std::make_unique<PanelLink>(
          FSettings, [this] { return FBackend; }, [](int, const std::string&) {});
    return *FLink;
  }
  static PixelFrame Screen(const char* text) {
    lcdd::ScreenRenderer renderer({6, 8});
    renderer.text(1, 1, text);
    renderer.text(3, 5, "second line");
    return renderer.frame();
  }

  std::shared_ptr<hid::VirtualHidBackend> FBackend = std::make_shared<hid::VirtualHidBackend>();
  lcdd::Settings FSettings;
  std::unique_ptr<PanelLink> FLink;
};

TEST_F(PanelLinkTest, PanelFoundLaterGetsTheWholeScreenAndLedsAtOnce) {
  Link().show(Screen("before"), 0b10011);  // no panel yet: nothing to send, nothing breaks
  Panel panel(*FBackend);
  Link().show(Screen("now"), 0b10011);
  EXPECT_TRUE(panel.model->isRc5ModeOn());
  EXPECT_TRUE(panel.model->isLcdModeOn());
  EXPECT_EQ(panel.glass(), Screen("now"));
  EXPECT_EQ(panel.leds(), "11001");
  EXPECT_EQ(panel.model->errorCount(), 0u);
}

TEST_F(PanelLinkTest, OnlyChangesAreSent) {
  Panel panel(*FBackend);
  Link().show(Screen("12:00:00"), 0);
  panel.model->clearLog();
  Link().show(Screen("12:00:00"), 0);
  EXPECT_EQ(panel.model->reportLogSize(), 0u) << "an unchanged screen sends reports";
  Link().show(Screen("12:00:01"), 0);
  EXPECT_EQ(panel.glass(), Screen("12:00:01"));
  // One changed character: an address command and one data write (the half is selected).
  EXPECT_LE(panel.model->reportLogSize(), 3u);
  panel.model->clearLog();
  Link().show(Screen("12:00:01"), 0b00100);
  EXPECT_EQ(panel.leds(), "00100");
  EXPECT_EQ(panel.model->reportLogSize(), 1u) << "an LED change is one expander write";
}

// The frame log keeps each picture the panel is sent, as the glass holds it, and no repeat.
TEST_F(PanelLinkTest, TheFrameLogKeepsEveryPictureSent) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  FSettings.frameLog = directory.filePath("screens.frames").toStdString();
  Panel panel(*FBackend);
  for (const char* text : {"12:00:00", "12:00:00", "12:00:01"}) Link().show(Screen(text), 0);
  std::ifstream log(FSettings.frameLog, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 2 * PixelFrame::Bytes{}.size());
  for (int n = 0; n < 2; ++n) {
    const PixelFrame::Bytes expected = Screen(n ? "12:00:01" : "12:00:00").bytes();
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(n) * expected.size(), expected.size()),
              std::string(expected.begin(), expected.end()))
        << "frame " << n;
  }
}

TEST_F(PanelLinkTest, UnpluggedPanelIsLetGoAndTakenAgainWithTheCurrentScreen) {
  auto first = std::make_unique<Panel>(*FBackend);
  Link().show(Screen("one"), 0b00001);
  FBackend->unplug(first->device);
  Link().show(Screen("two"), 0b00001);  // the write fails: the panel is let go
  EXPECT_FALSE(Link().attached());
  EXPECT_EQ(Link().nextKey(), nullptr);
  Panel second(*FBackend);
  Link().show(Screen("three"), 0b00010);
  EXPECT_TRUE(Link().attached());
  EXPECT_EQ(second.glass(), Screen("three"));
  EXPECT_EQ(second.leds(), "01000");
}

TEST_F(PanelLinkTest, CloseLeavesThePanelBlankDarkAndItsModesOff) {
  Panel panel(*FBackend);
  Link().show(Screen("bye"), 0b11111);
  ASSERT_EQ(panel.leds(), "11111");
  Link().close();
  EXPECT_EQ(panel.glass(), PixelFrame());
  EXPECT_EQ(panel.leds(), "00000");
  EXPECT_FALSE(panel.model->isIicModeOn());
  EXPECT_FALSE(panel.model->isLcdModeOn());
  EXPECT_FALSE(Link().attached());
  panel.model->clearLog();
  FLink.reset();  // closing again sends nothing
  EXPECT_EQ(panel.model->reportLogSize(), 0u);
}

TEST_F(PanelLinkTest, TakesThePanelNamedByItsPath) {
  Panel other(*FBackend, 0x1500);
  Panel wanted(*FBackend);
  Panel third(*FBackend);
  FSettings.device = wanted.device->info().path;
  Link().show(Screen("mine"), 0);
  EXPECT_EQ(wanted.glass(), Screen("mine"));
  EXPECT_EQ(other.model->reportLogSize(), 0u);
  EXPECT_EQ(third.model->reportLogSize(), 0u);
}

TEST_F(PanelLinkTest, RemoteCodesBecomeKeysOfTheKeyMap) {
  std::string error;
  FSettings.keys = *lcdd::LcdKeyNames::parse("20=Up 76=Extended", error);
  FSettings.remoteAddress = 5;
  Panel panel(*FBackend);
  EXPECT_EQ(Link().nextKey(), nullptr) << "nothing received";
  // Byte 1: command bits 0..5; byte 2: address, toggle (0x20), field bit (0x40, clear for the
  // commands 64..127).
  panel.device->sendInput({0x0C, 20, 0x45, 0, 0, 0, 0, 0});       // Up, address 5
  panel.device->sendInput({0x0C, 20, 0x44, 0, 0, 0, 0, 0});       // Up, address 4: not taken
  panel.device->sendInput({0x0C, 21, 0x65, 0, 0, 0, 0, 0});       // unmapped
  panel.device->sendInput({0x0C, 76 - 64, 0x25, 0, 0, 0, 0, 0});  // 76, toggle 1
  panel.device->sendInput({0x02, 20, 0x45, 0, 0, 0, 0, 0});       // not a remote code
  std::vector<std::string> keys;
  for (int call = 0; call < 10; ++call)
    if (const char* key = Link().nextKey()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Up", "Extended"}));
}

// RemoteAddress=0 is the TV remotes' address, not "any": as LCDd's configuration gives it, only
// the keys of address 0 are taken.
TEST_F(PanelLinkTest, RemoteAddressZeroTakesTheKeysOfAddressZeroAlone) {
  std::string error;
  const std::optional<lcdd::Settings> read = lcdd::Settings::read(
      [](const char* key) -> std::optional<std::string> {
        if (std::string(key) == "RemoteAddress") return std::string("0");
        if (std::string(key) == "KeyMap") return std::string("20=Up 21=Down");
        return std::nullopt;
      },
      error);
  ASSERT_TRUE(read) << error;
  FSettings = *read;
  Panel panel(*FBackend);
  EXPECT_EQ(Link().nextKey(), nullptr) << "nothing received";
  panel.device->sendInput({0x0C, 20, 0x45, 0, 0, 0, 0, 0});  // Up, address 5: not taken
  panel.device->sendInput({0x0C, 21, 0x40, 0, 0, 0, 0, 0});  // Down, address 0
  panel.device->sendInput({0x0C, 20, 0x5F, 0, 0, 0, 0, 0});  // Up, address 31: not taken
  std::vector<std::string> keys;
  for (int call = 0; call < 10; ++call)
    if (const char* key = Link().nextKey()) keys.push_back(key);
  EXPECT_EQ(keys, std::vector<std::string>{"Down"});
}

// On a shared panel (a socket panel of protocol version 2, as the panel service is one) LCDd's
// screen is told before its first picture, as the settings give it.
TEST(PanelLinkScreenTest, TheSettingsScreenIsToldBeforeTheFirstPicture) {
  testsupport::PanelDirectory directory;
  testsupport::ScreenPanel panel(directory.path(), hid::socketpanel::kScreenMessagesVersion, true);
  lcdd::Settings settings;
  settings.screen = hid::ScreenSettings{hid::ScreenPriority::Foreground, 0, "LCDd"};
  auto backend = std::make_shared<hid::SocketHidBackend>(directory.path());
  PanelLink link(
      settings, [&] { return backend; }, [](int, const std::string&) {});
  lcdd::ScreenRenderer renderer({6, 8});
  renderer.text(1, 1, "hello");
  link.show(renderer.frame(), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return panel.framesOf(0).size() > 1; }));
  const auto told = hid::socketpanel::decodeScreen(panel.framesOf(0)[0]);
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, (hid::socketpanel::ScreenRequest{hid::socketpanel::ScreenPriority::Foreground, 0,
                                                    "LCDd"}));
}

}  // namespace
