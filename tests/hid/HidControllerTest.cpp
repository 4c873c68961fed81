// TJvHidDeviceController on the virtual backend: the device-change scan, check-out and release,
// and the reader threads' hand-over of input reports.

#include "backends/DeviceEvents.h"
#include "hid/JvHidDeviceController.h"
#include "tests/support/VirtualHidFixture.h"

#include <cerrno>
#include <string>

#include <QThread>

#include <vector>

using testsupport::RunEventsUntil;
using testsupport::RunPendingEvents;

namespace {

// Filter for CheckOutByCallback that takes the first device it is offered, so the result shows
// which devices are offered at all.
bool AcceptAll(TJvHidDevice*) {
  return true;
}
bool AcceptProduct1501(TJvHidDevice* device) {
  return device->Attributes().ProductID == 0x1501;
}

// Records what the controller raises.
class Listener {
 public:
  void DeviceChange(QObject* Sender) {
    ++Changes;
    LastSender = Sender;
    // Runs after the counting, so a hook that causes another change finds this one already
    // counted.
    if (DuringChange) DuringChange();
  }
  void DeviceData(TJvHidDevice* HidDev, quint8 ReportID, const quint8* Data, quint16 Size) {
    // InData is set for the whole handler, so a second hand-over started from inside DuringData
    // would find it true and fail here.
    EXPECT_FALSE(InData) << "hand-overs never overlap";
    InData = true;
    // Keeps the report ID and the first data byte, which the tests use as a sequence number: a
    // report sent as 0x0C, 7, 0 and so on is kept as the pair 0x0C and 7. Data[0] is read without
    // a look at Size, so reports sent to this listener need at least one byte after the ID.
    Reports.push_back({ReportID, Data[0]});
    Sizes.push_back(Size);
    // The hook may delete HidDev, so nothing after this call may touch the device.
    if (DuringData) DuringData(HidDev);
    InData = false;
  }
  int Changes = 0;
  QObject* LastSender = nullptr;
  bool InData = false;
  std::vector<std::pair<quint8, quint8>> Reports;
  std::vector<quint16> Sizes;
  std::function<void()> DuringChange;
  std::function<void(TJvHidDevice*)> DuringData;
};

class ControllerTest : public testsupport::VirtualHidFixture {
 protected:
  // The controller goes first, while Events, which its handlers point to, and the fixture's
  // backend still exist.
  void TearDown() override {
    Controller.reset();
    VirtualHidFixture::TearDown();
  }
  void Create() { Controller = std::make_unique<TJvHidDeviceController>(); }
  // Separate from Create() because assigning the handler is what runs the first scan; tests plug
  // devices before it when they want them listed without running events.
  void Watch() { Controller->SetOnDeviceChange(TNotifyEvent(&Events, &Listener::DeviceChange)); }
  std::unique_ptr<TJvHidDeviceController> Controller;
  Listener Events;
};

TEST_F(ControllerTest, AssigningTheHandlerScansAtOnceAndTheForcedNotificationFollows) {
  Create();
  Watch();
  EXPECT_EQ(Events.Changes, 0) << "nothing listed: nothing changed";
  RunPendingEvents();
  EXPECT_EQ(Events.Changes, 1) << "the forced notification raises the event anyway";
  EXPECT_EQ(Events.LastSender, Controller.get());

  Plug(0x07C0, 0x1501);
  Plug(0x046D, 0xC077, 5);
  Controller->SetOnDeviceChange(TNotifyEvent(&Events, &Listener::DeviceChange));
  // Two devices are already plugged in here, so a scan would have raised the count to 2 at once.
  EXPECT_EQ(Events.Changes, 1) << "the same handler again runs no scan";
  RunPendingEvents();
  EXPECT_EQ(Events.Changes, 2) << "one or more notifications, one change";
  ASSERT_EQ(Controller->Count(), 2);
  EXPECT_EQ(Controller->Items(0)->Attributes().ProductID, 0x1501);
  EXPECT_EQ(Controller->Items(1)->Attributes().ProductID, 0xC077);
}

TEST_F(ControllerTest, ScanKeepsObjectsAndDropsUnpluggedOnesUnlessCheckedOut) {
  auto panel = Plug(0x07C0, 0x1501);
  auto mouse = Plug(0x046D, 0xC077, 5);
  Create();
  Watch();
  // The scan in Watch() has listed both devices in the order they were plugged in, panel at 0 and
  // mouse at 1, before any event ran.
  TJvHidDevice* mouseObject = Controller->Items(1);
  TJvHidDevice* held = nullptr;
  ASSERT_TRUE(Controller->CheckOutByCallback(held, AcceptProduct1501));
  Backend->unplug(panel.Device);
  Plug(0x1234, 0x0001, 4);
  RunPendingEvents();
  // The held panel, the mouse and the new device: the unplugged panel still counts because it is
  // checked out.
  ASSERT_EQ(Controller->Count(), 3);
  EXPECT_EQ(Controller->Items(0), held) << "checked out: stays listed";
  EXPECT_FALSE(held->IsPluggedIn());
  EXPECT_EQ(Controller->Items(1), mouseObject) << "found again: same object";
  // Starts at a value no write of 8 bytes gives, so the 0 below proves that the failed write set
  // it.
  quint32 written = 99;
  const quint8 report[8] = {0x02};
  EXPECT_FALSE(held->WriteFile(report, 8, written));
  EXPECT_EQ(written, 0u);
  // Being checked out was all that kept the unplugged device listed, so freeing it takes the count
  // from 3 to 2 without another scan.
  delete held;
  EXPECT_EQ(Controller->Count(), 2);
}

TEST_F(ControllerTest, FreeingAPluggedDeviceListsItAgainAsAFreshObject) {
  Plug(0x046D, 0xC077, 5);
  Plug(0x07C0, 0x1501);
  Create();
  Watch();
  TJvHidDevice* held = nullptr;
  ASSERT_TRUE(Controller->CheckOutByCallback(held, AcceptProduct1501));
  EXPECT_TRUE(held->IsCheckedOut());
  TJvHidDevice* other = nullptr;
  ASSERT_TRUE(Controller->CheckOutByCallback(other, AcceptAll));
  EXPECT_EQ(other, Controller->Items(0)) << "a checked-out device is not offered again";
  delete other;
  // The one device this filter accepts is held, so the check-out fails. It also has to clear the
  // variable, which still points to the object deleted above.
  EXPECT_FALSE(Controller->CheckOutByCallback(other, AcceptProduct1501));
  EXPECT_EQ(other, nullptr);
  delete held;
  // The count is back at 2 straight after the delete, with no events run in between; the device is
  // still plugged in and is listed again, not checked out.
  ASSERT_EQ(Controller->Count(), 2);
  EXPECT_FALSE(Controller->Items(1)->IsCheckedOut());
  EXPECT_TRUE(Controller->CheckOutByCallback(held, AcceptProduct1501));
  delete held;
}

TEST_F(ControllerTest, NotificationDuringAChangeIsDropped) {
  Create();
  Watch();
  RunPendingEvents();
  int nested = 0;
  Events.DuringChange = [&] {
    // Plugs in a device only the first time, so that a nested change, if one were delivered, would
    // raise the count to 2 instead of plugging in devices without end.
    if (nested++ == 0) {
      Plug(0x1234, 0x0002, 4);  // its notification arrives while this one is handled
      RunPendingEvents();
    }
  };
  Plug(0x1234, 0x0001, 4);
  RunPendingEvents();
  // One change is the forced notification run before the hook was set, the other is the outer
  // plug.
  EXPECT_EQ(Events.Changes, 2);
  EXPECT_EQ(nested, 1) << "the nested notification was dropped, not queued";
  // Only device 0x0001 is listed; the one plugged in during the change had its notification
  // dropped, so no scan has found it yet.
  EXPECT_EQ(Controller->Count(), 1);
}

class ReaderTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    Panel = Plug(0x07C0, 0x1501);
    Create();
    Watch();
    // The panel was listed by Watch() with no data handler; it takes this one because it still
    // holds the controller's previous handler.
    Controller->SetOnDeviceData(TJvHidDataEvent(&Events, &Listener::DeviceData));
    ASSERT_TRUE(Controller->CheckOutByCallback(Held, AcceptProduct1501));
  }
  void TearDown() override {
    // The held device is freed before its controller. Tests that free it themselves set Held to
    // null, which makes this delete do nothing.
    delete Held;
    ControllerTest::TearDown();
  }
  testsupport::RecordedInterface Panel;
  TJvHidDevice* Held = nullptr;
};

TEST_F(ReaderTest, HandsReportsOverInOrderOneAtATime) {
  for (int i = 0; i < 50; ++i)
    Panel.Device->sendInput({0x0C, static_cast<quint8>(i), 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunEventsUntil([&] { return Events.Reports.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Events.Reports[static_cast<std::size_t>(i)].second, i);
  // Eight bytes were sent; the report ID is passed separately and not counted in Size, which
  // leaves 7.
  EXPECT_EQ(Events.Sizes.front(), 7);
}

TEST_F(ReaderTest, NextReadWaitsForTheHandler) {
  // The first report is already recorded when this runs, so size 1 means its handler is still
  // busy. The second report is sent from there and must stay queued for the 50 ms in which the
  // handler blocks this thread.
  Events.DuringData = [&](TJvHidDevice*) {
    if (Events.Reports.size() == 1) {
      Panel.Device->sendInput({0x0C, 2, 0, 0, 0, 0, 0, 0});
      QThread::msleep(50);
      EXPECT_EQ(Panel.Device->inputsQueued(), 1u) << "the reader must not read meanwhile";
    }
  };
  Panel.Device->sendInput({0x0C, 1, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunEventsUntil([&] { return Events.Reports.size() == 2; }));
}

TEST_F(ReaderTest, ReleaseRunsTheHandOverThatIsWaiting) {
  Panel.Device->sendInput({0x0C, 7, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(testsupport::WaitFor([&] { return Panel.Device->inputsRead() != 0; }));
  QThread::msleep(20);  // the reader now waits for this thread to run the hand-over
  delete Held;          // must not deadlock
  Held = nullptr;
  // No events have run since the report was read, so it was the delete itself that ran the
  // handler.
  ASSERT_EQ(Events.Reports.size(), 1u);
  EXPECT_EQ(Events.Reports[0].second, 7);
  RunPendingEvents();
  EXPECT_EQ(Events.Reports.size(), 1u) << "the queued hand-over does not run twice";
}

TEST_F(ReaderTest, HandlerThatReleasesItsOwnDeviceDoesNotDeadlock) {
  // The device is freed from inside its own hand-over, with the second report already sent.
  Events.DuringData = [&](TJvHidDevice* device) {
    EXPECT_EQ(device, Held);
    delete Held;
    Held = nullptr;
  };
  Panel.Device->sendInput({0x0C, 1, 0, 0, 0, 0, 0, 0});
  Panel.Device->sendInput({0x0C, 2, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunEventsUntil([&] { return Held == nullptr; }));
  // The condition is never true: this just runs events for 300 ms, to give a wrong second
  // hand-over time to show up.
  RunEventsUntil([] { return false; }, 300);
  EXPECT_EQ(Events.Reports.size(), 1u) << "no report after the release";
  ASSERT_EQ(Controller->Count(), 1);
  EXPECT_FALSE(Controller->Items(0)->IsCheckedOut()) << "listed again as a fresh device";
}

TEST_F(ReaderTest, ReaderSurvivesTheDeviceVanishing) {
  Backend->unplug(Panel.Device);
  RunPendingEvents();
  EXPECT_FALSE(Held->IsPluggedIn());
  // Deleting the unplugged device returns promptly and nothing more is handed over.
  delete Held;
  Held = nullptr;
  EXPECT_EQ(Controller->Count(), 0);
}

TEST_F(ReaderTest, DataHandlerGoesOnlyToDevicesThatHoldThePreviousOne) {
  Listener own, next;
  // The held device now has a handler of its own instead of the controller's, so the assignment on
  // the next line must pass it by.
  Held->SetOnData(TJvHidDataEvent(&own, &Listener::DeviceData));
  Controller->SetOnDeviceData(TJvHidDataEvent(&next, &Listener::DeviceData));
  Panel.Device->sendInput({0x0C, 3, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunEventsUntil([&] { return own.Reports.size() == 1; }));
  EXPECT_TRUE(next.Reports.empty());
  EXPECT_TRUE(Events.Reports.empty());
  // A device listed later gets the controller's handler.
  Plug(0x1234, 0x0009, 8);
  RunPendingEvents();
  ASSERT_EQ(Controller->Count(), 2);
  EXPECT_TRUE(Controller->Items(1)->OnData() == TJvHidDataEvent(&next, &Listener::DeviceData));
}

// Records the controller's OnDeviceDataError.
class ErrorListener {
 public:
  void DataError(TJvHidDevice* HidDev, quint32 Error) {
    Devices.push_back(HidDev);
    Errors.push_back(Error);
  }
  std::vector<TJvHidDevice*> Devices;
  std::vector<quint32> Errors;
};

// The HID layer's device events, as names with the interface's path.
class EventLog {
 public:
  EventLog()
      : FId(hid::addDeviceEventListener([this](const hid::DeviceEvent& event) {
          Seen.push_back(std::string(hid::deviceEventName(event.kind)) + " " + event.info.path);
        })) {}
  ~EventLog() { hid::removeDeviceEventListener(FId); }
  std::vector<std::string> Seen;

 private:
  // Declared after Seen, so the list exists before the listener that fills it is registered.
  int FId;
};

TEST_F(ReaderTest, AFailedReadRaisesOnDeviceDataErrorAndTheReaderGoesOn) {
  ErrorListener errors;
  EventLog events;
  Controller->SetOnDeviceDataError(TJvHidDataErrorEvent(&errors, &ErrorListener::DataError));
  Panel.Device->setReadsFail(true);
  // Waits for two or more, since the reader keeps trying and failing until reads are allowed
  // again.
  ASSERT_TRUE(RunEventsUntil([&] { return errors.Errors.size() >= 2; }))
      << "every failed read is raised, the reader reads again after it";
  EXPECT_EQ(errors.Devices.front(), Held);
  EXPECT_EQ(errors.Errors.front(), static_cast<quint32>(EIO));
  Panel.Device->setReadsFail(false);
  Panel.Device->sendInput({0x0C, 5, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunEventsUntil([&] { return Events.Reports.size() == 1; })) << "reads work again";
  // The report that got through ended the first run of failures, so this starts a second one.
  // However many errors each run raises, the log gets one entry per run, two in all.
  Panel.Device->setReadsFail(true);
  const std::size_t before = errors.Errors.size();
  ASSERT_TRUE(RunEventsUntil([&] { return errors.Errors.size() > before; }));
  const std::string path = Panel.Device->info().path;
  // The device event comes once for each run of failed reads.
  EXPECT_EQ(std::count(events.Seen.begin(), events.Seen.end(), "read failed " + path), 2);
}

TEST_F(ControllerTest, TheDevicesHoldersLifeIsToldAsDeviceEvents) {
  EventLog events;
  auto panel = Plug(0x07C0, 0x1501);
  Plug(0x046D, 0xC077, 5);
  Create();
  Watch();
  TJvHidDevice* held = nullptr;
  ASSERT_TRUE(Controller->CheckOutByCallback(held, AcceptProduct1501));
  Backend->unplug(panel.Device);
  ASSERT_TRUE(RunEventsUntil([&] { return !held->IsPluggedIn(); }));
  delete held;
  const std::string path = panel.Device->info().path;
  // Compares the whole log, so an entry for the mouse, or for plugging in or listing the panel,
  // would fail the test as well.
  EXPECT_EQ(events.Seen, (std::vector<std::string>{"checked out " + path, "unplugged " + path,
                                                    "released " + path}))
      << "nothing for the interface that nobody holds";
}

}  // namespace
