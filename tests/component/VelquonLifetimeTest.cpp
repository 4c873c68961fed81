// TVelquon with the HID device controller: attaching at creation and on device changes, releasing
// unplugged panels, the shutdown, the LEDs and the remote-control input, on virtual interfaces.

#include "component/Velquon.h"
#include "emulator/VirtualPanel.h"
#include "emulator/VirtualPanelDevice.h"
#include "tests/support/InputCounter.h"
#include "tests/support/PanelReports.h"
#include "tests/support/VirtualHidFixture.h"

#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::kIicOff;
using testsupport::kLcdOff;
using testsupport::kModeReports;
using testsupport::kRc5On;
using testsupport::RecordedInterface;
using Reports = std::vector<std::string>;

namespace {

Reports Concat(std::initializer_list<Reports> parts) {
  Reports all;
  for (const Reports& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The reports of a full refresh of a white frame: each half page selects its half (the expander
// write left out where the left half is already selected) and sets its address, then 10 data
// writes of six bytes and one of four.
Reports WhiteRefresh(bool leftAlreadySelected, quint8 ledBits = 0xCF) {
  Reports reports;
  char text[32];
  for (int page = 0; page < 8; ++page) {
    for (int half = 0; half < 2; ++half) {
      const int expander = (ledBits & ~0x30) | (half == 0 ? 0x10 : 0x20);
      if (!(page == 0 && half == 0 && leftAlreadySelected)) {
        std::snprintf(text, sizeof text, "02 C2 70 %02X 00 00 00 00", expander);
        reports.push_back(text);
      }
      std::snprintf(text, sizeof text, "05 03 C0 40 %02X 00 00 00", 0xB8 + page);
      reports.push_back(text);
      for (int run = 0; run < 10; ++run) reports.push_back("05 86 00 00 00 00 00 00");
      reports.push_back("05 84 00 00 00 00 00 00");
    }
  }
  return reports;
}

class LifetimeTest : public testsupport::VirtualHidFixture {
 protected:
  void TearDown() override {
    Panel.reset();
    VirtualHidFixture::TearDown();
  }
  void Create() {
    Panel = std::make_unique<TVelquon>(nullptr);
    Component = Panel.get();
  }
  std::unique_ptr<TVelquon> Panel;
  TVelquon* Component = nullptr;  // stays set while Panel.reset() destroys it
};

TEST_F(LifetimeTest, RefreshHas208ReportsOr207WithTheLeftHalfSelected) {
  EXPECT_EQ(WhiteRefresh(false).size(), 208u);
  EXPECT_EQ(WhiteRefresh(true).size(), 207u);
}

TEST_F(LifetimeTest, Panel1501PresentAtCreation) {
  RecordedInterface panel = Plug(0x07C0, 0x1501);
  Create();
  EXPECT_EQ(panel.Take(), Concat({{kRc5On}, kModeReports, WhiteRefresh(false)}));
  testsupport::RunPendingEvents();  // the controller's forced notification
  EXPECT_EQ(panel.Take(), kModeReports);
  // The right half was selected last: the shutdown refresh writes the expander on page 0.
  Panel.reset();
  EXPECT_EQ(panel.Take(), Concat({WhiteRefresh(false), {kIicOff, kLcdOff}}));
}

TEST_F(LifetimeTest, Panel1500GetsOnlyTheReceiverSwitchedOnButTheFullShutdown) {
  RecordedInterface panel = Plug(0x07C0, 0x1500);
  Create();
  EXPECT_EQ(panel.Take(), Concat({{kRc5On}, WhiteRefresh(false)}));
  testsupport::RunPendingEvents();
  EXPECT_EQ(panel.Take(), Reports{});
  // A frame whose last change is in the left half leaves the left half selected: 207 reports.
  QImage frame = Panel->Bitmap().copy();
  frame.setPixel(1, 1, 0xFF000000);
  Panel->SetBitmap(frame);
  panel.Take();
  Panel->SetLed2(true);
  Panel.reset();
  EXPECT_EQ(panel.Take(), Concat({{"02 C2 70 DD 00 00 00 00"},
                                  WhiteRefresh(true, 0xCD),
                                  {"02 C2 70 EF 00 00 00 00"},
                                  {kIicOff, kLcdOff}}));
}

TEST_F(LifetimeTest, DestructionWhileDetachedSendsNothing) {
  RecordedInterface other = Plug(0x1234, 0x1500);
  Create();
  testsupport::RunPendingEvents();
  Panel.reset();
  EXPECT_EQ(other.Take(), Reports{});
}

TEST_F(LifetimeTest, AnotherDeviceComingAndGoingRepeatsTheModeReports) {
  RecordedInterface panel = Plug(0x07C0, 0x1501);
  Create();
  testsupport::RunPendingEvents();
  panel.Take();
  RecordedInterface mouse = Plug(0x046D, 0xC077, 5);
  testsupport::RunPendingEvents();
  EXPECT_EQ(panel.Take(), kModeReports);
  Backend->unplug(mouse.Device);
  testsupport::RunPendingEvents();
  EXPECT_EQ(panel.Take(), kModeReports);
  EXPECT_EQ(mouse.Take(), Reports{});
}

struct PredicateCase {
  quint16 Vendor, Product, InputLength;
  bool Accepted;
};

void PrintTo(const PredicateCase& c, std::ostream* out) {
  *out
      << QString::asprintf("%04X:%04X, input %u", c.Vendor, c.Product, c.InputLength).toStdString();
}

class PredicateTest : public LifetimeTest, public ::testing::WithParamInterface<PredicateCase> {};

TEST_P(PredicateTest, AcceptsOnlyThePanelsSpecialModeInterface) {
  const PredicateCase& c = GetParam();
  RecordedInterface candidate = Plug(c.Vendor, c.Product, c.InputLength);
  Create();
  const Reports sent = candidate.Take();
  EXPECT_EQ(!sent.empty() && sent.front() == kRc5On, c.Accepted);
  if (!c.Accepted) {
    EXPECT_EQ(sent, Reports{});
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, PredicateTest,
                         ::testing::Values(PredicateCase{0x07C0, 0x1500, 8, true},
                                           PredicateCase{0x07C0, 0x1501, 8, true},
                                           PredicateCase{0x1234, 0x1501, 8, true},
                                           PredicateCase{0x07C0, 0x1500, 5, false},
                                           PredicateCase{0x07C0, 0x1501, 5, false},
                                           PredicateCase{0x1234, 0x1500, 8, false},
                                           PredicateCase{0x07C0, 0x1502, 8, false},
                                           PredicateCase{0x07C0, 0x1500, 0, false},
                                           PredicateCase{0x07C0, 0x1500, 9, false},
                                           PredicateCase{0x1234, 0x1501, 64, false}));

TEST_F(LifetimeTest, SecondInterfaceOfTheSameDeviceWithEightByteReportsIsTaken) {
  RecordedInterface port = Plug(0x07C0, 0x1500, 5);
  RecordedInterface special = Plug(0x07C0, 0x1500, 8);
  Create();
  EXPECT_EQ(port.Take(), Reports{});
  EXPECT_EQ(special.Take().front(), kRc5On);
}

TEST_F(LifetimeTest, UnplugReleasesAndAttachesTheNextAcceptedInterfaceInTheSameChange) {
  RecordedInterface first = Plug(0x07C0, 0x1501);
  RecordedInterface second = Plug(0x07C0, 0x1500);
  Create();
  testsupport::RunPendingEvents();
  first.Take();
  EXPECT_EQ(second.Take(), Reports{}) << "the earlier interface in the list is attached";
  Backend->unplug(first.Device);
  testsupport::RunPendingEvents();
  EXPECT_EQ(second.Take(), Concat({{kRc5On, "02 C2 70 EF 00 00 00 00"}, WhiteRefresh(false)}))
      << "the receiver, then the expander byte (right half selected) and the shadow";
  EXPECT_EQ(first.Take(), Reports{});

  // And back: the replugged panel waits while the 0x1500 interface is held.
  RecordedInterface replugged = Plug(0x07C0, 0x1501);
  testsupport::RunPendingEvents();
  EXPECT_EQ(replugged.Take(), Reports{});
}

// A panel that this program cannot open: another program holds it, or this user may not use it.
// Some USB problems show beforehand; a socket panel held elsewhere refuses only when opened.
class UnopenablePanelTest : public LifetimeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnopenablePanelTest, IsLeftOutAndTheFreePanelAttached) {
  const bool visibleBeforehand = GetParam();
  RecordedInterface held = Plug(0x07C0, 0x1501);
  held.Device->setOpenProblem("in use by another program", visibleBeforehand);
  RecordedInterface free = Plug(0x07C0, 0x1501);
  Create();
  testsupport::RunPendingEvents();
  EXPECT_EQ(held.Take(), Reports{});
  const Reports sent = free.Take();
  ASSERT_FALSE(sent.empty()) << "the free panel is attached";
  EXPECT_EQ(sent.front(), kRc5On);
  Panel->SetLed1(true);
  EXPECT_EQ(free.Take(), Reports{"02 C2 70 EE 00 00 00 00"}) << "and driven";

  // Let go of by the other program, it is taken when the free one goes.
  held.Device->setOpenProblem({});
  Backend->unplug(free.Device);
  testsupport::RunPendingEvents();
  const Reports attach = held.Take();
  ASSERT_FALSE(attach.empty());
  EXPECT_EQ(attach.front(), kRc5On);
}

INSTANTIATE_TEST_SUITE_P(Problems, UnopenablePanelTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SeenBeforehand" : "FoundOnOpening");
});

TEST_F(LifetimeTest, ReplugGetsTheAttachReportsThePanelsStateAndThenOnlyChanges) {
  RecordedInterface panel = Plug(0x07C0, 0x1501);
  Create();
  testsupport::RunPendingEvents();
  Backend->unplug(panel.Device);
  testsupport::RunPendingEvents();
  QImage frame = Panel->Bitmap().copy();
  frame.setPixel(70, 13, 0xFF000000);
  Panel->SetBitmap(frame);  // detached: only the shadow follows
  RecordedInterface again = Plug(0x07C0, 0x1501);
  testsupport::RunPendingEvents();
  // The shadow's one lit pixel, column 70 row 13 (page 1, bit 5), is the first byte of the second
  // run of page 1's right half.
  Reports refresh = WhiteRefresh(false);
  const std::string page1Address = "05 03 C0 40 B9 00 00 00";
  const auto page1Left = std::find(refresh.begin(), refresh.end(), page1Address);
  const auto page1Right = std::find(page1Left + 1, refresh.end(), page1Address);
  ASSERT_NE(page1Right, refresh.end());
  page1Right[2] = "05 86 20 00 00 00 00 00";
  EXPECT_EQ(again.Take(), Concat({{kRc5On}, kModeReports, {"02 C2 70 EF 00 00 00 00"}, refresh}));
  Panel->SetBitmap(frame);
  EXPECT_EQ(again.Take(), Reports{});
  frame.setPixel(70, 14, 0xFF000000);
  Panel->SetBitmap(frame);
  EXPECT_EQ(again.Take(), (Reports{"05 03 C0 46 B9 00 00 00", "05 81 60 00 00 00 00 00"}));
}

// A panel plugged in again comes up blank, LEDs dark and both controllers selected; the component
// brings it to its own state, so that the glass shows the shadow, the LEDs are as they were, and
// the next frame sends only what differs.
TEST_F(LifetimeTest, APanelPluggedInAgainShowsTheShadowAndTheLeds) {
  auto device = Backend->plug(0x07C0, 0x1501, 8);
  emulator::connectPanel(*device, std::make_shared<emulator::VirtualPanel>());
  Create();
  testsupport::RunPendingEvents();
  QImage frame = Panel->Bitmap().copy();
  QPainter painter(&frame);
  painter.fillRect(3, 5, 70, 20, Qt::black);  // across both halves
  painter.fillRect(100, 40, 9, 9, Qt::black);
  painter.end();
  Panel->SetBitmap(frame);
  Panel->SetLed2(true);
  Backend->unplug(device);
  testsupport::RunPendingEvents();

  auto replugged = Backend->plug(0x07C0, 0x1501, 8);
  auto panel = std::make_shared<emulator::VirtualPanel>();
  emulator::connectPanel(*replugged, panel);
  testsupport::RunPendingEvents();
  EXPECT_TRUE(panel->glass() == frame) << "the glass shows the shadow";
  EXPECT_EQ(panel->expanderOutputs() & 0x8F, 0x8D) << "LED 2 lit, the others dark";

  frame.setPixel(120, 2, 0xFF000000);
  Panel->SetBitmap(frame);
  EXPECT_TRUE(panel->glass() == frame) << "one more pixel";
  EXPECT_EQ(panel->errorCount(), 0u);
}

// Remote-control reports: decoding, LED 4 and OnIrCommand. The reports handed over are counted.
class RemoteControlTest : public LifetimeTest {
 public:
  struct Key {
    quint8 Type, Key;
    bool Toggle, Led4;
  };
  void OnKey(quint8 RemoteType, quint8 RemoteKey, bool Toggle) {
    Keys.push_back({RemoteType, RemoteKey, Toggle, Component->Led4()});
  }

 protected:
  void SetUp() override {
    LifetimeTest::SetUp();
    hid::setTraceListener(&Inputs);
    Interface = Plug(0x07C0, 0x1501);
    Create();
    testsupport::RunPendingEvents();
    Interface.Take();
  }
  void TearDown() override {
    LifetimeTest::TearDown();
    hid::setTraceListener(nullptr);
  }
  // Sends the report and waits until the component's hand-over of it has returned.
  void Send(std::vector<quint8> report) {
    const long long before = Inputs.Count;
    Interface.Device->sendInput(std::move(report));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Inputs.Count > before; }));
  }
  TIREvent OnKeyHandler() {
    return TIREvent(static_cast<RemoteControlTest*>(this), &RemoteControlTest::OnKey);
  }
  testsupport::InputCounter Inputs;
  RecordedInterface Interface;
  std::vector<Key> Keys;
};

struct DecodeCase {
  quint8 Lo, Hi, Type, Key;
  bool Toggle;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << QString::asprintf("0C %02X %02X", c.Lo, c.Hi).toStdString();
}

class DecodeTest : public RemoteControlTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, DecodesAddressCommandAndToggle) {
  const DecodeCase& c = GetParam();
  Panel->SetOnIrCommand(OnKeyHandler());
  Send({0x0C, c.Lo, c.Hi, 0xAA, 0x55, 0, 0, 0});
  ASSERT_EQ(Keys.size(), 1u);
  EXPECT_EQ(Keys[0].Type, c.Type);
  EXPECT_EQ(Keys[0].Key, c.Key);
  EXPECT_EQ(Keys[0].Toggle, c.Toggle);
  EXPECT_EQ(Keys[0].Led4, c.Toggle) << "the handler sees Led4 already set";
  EXPECT_EQ(Interface.Take(), c.Toggle ? Reports{"02 C2 70 E7 00 00 00 00"} : Reports{});
}

INSTANTIATE_TEST_SUITE_P(Codes, DecodeTest,
                         ::testing::Values(DecodeCase{0x0C, 0x45, 5, 12, false},
                                           DecodeCase{0xCC, 0xA5, 5, 76, true},
                                           DecodeCase{0x00, 0x00, 0, 64, false},
                                           DecodeCase{0xFF, 0xFF, 31, 63, true}));

TEST_F(RemoteControlTest, OtherReportIdsAndShortReportsHaveNoEffect) {
  Panel->SetOnIrCommand(OnKeyHandler());
  Panel->SetLed4(true);
  Interface.Take();
  Send({0x02, 0x0C, 0x05, 0, 0, 0, 0, 0});
  Send({0x0C, 0x0C});
  EXPECT_TRUE(Keys.empty());
  EXPECT_TRUE(Panel->Led4());
  EXPECT_EQ(Interface.Take(), Reports{});
}

TEST_F(RemoteControlTest, EveryReportRaisesTheEventButOnlyAChangeWritesTheExpander) {
  Send({0x0C, 0x14, 0x65, 0, 0, 0, 0, 0});  // no handler yet: LED 4 still follows the toggle
  EXPECT_TRUE(Panel->Led4());
  EXPECT_EQ(Interface.Take(), Reports{"02 C2 70 E7 00 00 00 00"});
  Panel->SetOnIrCommand(OnKeyHandler());
  for (int i = 0; i < 3; ++i) Send({0x0C, 0x15, 0x65, 0, 0, 0, 0, 0});
  ASSERT_EQ(Keys.size(), 3u);
  EXPECT_EQ(Keys[2].Key, 21);
  EXPECT_EQ(Interface.Take(), Reports{});
}

TEST_F(RemoteControlTest, ReportsHandledInOrderOneAtATime) {
  Panel->SetOnIrCommand(OnKeyHandler());
  for (int key = 0; key < 40; ++key)
    Interface.Device->sendInput({0x0C, static_cast<quint8>(key),
                                 static_cast<quint8>(0x40 | (key % 2 ? 0x20 : 0)), 0, 0, 0, 0, 0});
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Keys.size() == 40; }));
  for (int key = 0; key < 40; ++key) EXPECT_EQ(Keys[static_cast<std::size_t>(key)].Key, key);
}

TEST_F(RemoteControlTest, ReportsReadBeforeTheReleaseStillReachTheHandlerAndSendNothing) {
  Panel->SetOnIrCommand(OnKeyHandler());
  Panel->ChangeLedBits(0x8F, false);
  // The reader takes the report and waits for the hand-over, which no event loop runs: the
  // release during destruction has to run it.
  Interface.Device->sendInput({0x0C, 0x16, 0x65, 0, 0, 0, 0, 0});
  ASSERT_TRUE(testsupport::WaitFor([&] { return Interface.Device->inputsRead() != 0; }));
  Panel.reset();
  ASSERT_EQ(Keys.size(), 1u);
  EXPECT_EQ(Keys[0].Key, 22);
  EXPECT_TRUE(Keys[0].Led4);
  const Reports sent = Interface.Take();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(Reports(sent.end() - 2, sent.end()), (Reports{kIicOff, kLcdOff}))
      << "nothing is written for the report handled during the release";
}

TEST_F(RemoteControlTest, LedValuesAreStoredWithoutAPanelAndSentOnTheNextWrite) {
  Backend->unplug(Interface.Device);
  testsupport::RunPendingEvents();
  Panel->SetLed3(true);
  EXPECT_TRUE(Panel->Led3());
  RecordedInterface again = Plug(0x07C0, 0x1501);
  testsupport::RunPendingEvents();
  again.Take();
  Panel->SetLed3(true);
  EXPECT_EQ(again.Take(), Reports{"02 C2 70 EB 00 00 00 00"});
}

}  // namespace
