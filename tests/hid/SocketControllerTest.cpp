// The controller over the socket backend in the system's composite: a virtual panel that starts
// and quits is a panel plugged in and unplugged.

#include "backends/CompositeBackend.h"
#include "backends/socket/SocketHidBackend.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "hid/JvHidDeviceController.h"
#include "server/SocketPanelServer.h"
#include "tests/support/SocketBackendFixture.h"
#include "tests/support/VirtualHidFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace hid;
using namespace hid::socketpanel;
using testsupport::SocketBackendTest;
using testsupport::WaitFor;

namespace {

struct ChangeCounter {
  void Change(QObject*) { ++Changes; }
  int Changes = 0;
};

}  // namespace

TEST_F(SocketBackendTest, TheControllerSeesAPanelStartAndQuitAsPlugAndUnplug) {
  auto socketBackend = std::make_shared<SocketHidBackend>(Directory.path());
  auto usb = std::make_shared<VirtualHidBackend>();
  usb->plug(0x046D, 0xC077, 5);
  // Declared before the controller and so destroyed after it. The parts' order decides the list's
  // order: the USB device comes before the panel.
  const testsupport::DefaultBackend composite(std::make_shared<CompositeBackend>(
      std::vector<CompositeBackend::Part>{{"usb", usb}, {"socket", socketBackend}}));
  TJvHidDeviceController controller;
  ChangeCounter counter;
  controller.SetOnDeviceChange(TNotifyEvent(&counter, &ChangeCounter::Change));
  testsupport::RunPendingEvents();
  ASSERT_EQ(controller.Count(), 1);
  // The first scan and the forced notification are over, so what is counted from here on comes
  // from the panel's start.
  counter.Changes = 0;

  auto server = std::make_unique<SocketPanelServer>(0x07C0, 0x1501, 8, Events.Handlers());
  Start(*server);
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return controller.Count() == 2; }));
  // At least one, because the number of notifications a start causes is not fixed.
  EXPECT_GE(counter.Changes, 1);
  EXPECT_EQ(controller.Items(0)->Attributes().ProductID, 0xC077) << "USB interfaces first";
  TJvHidDevice* panel = controller.Items(1);
  EXPECT_EQ(panel->Attributes().VendorID, 0x07C0);
  EXPECT_EQ(panel->Attributes().ProductID, 0x1501);
  EXPECT_EQ(panel->Caps().InputReportByteLength, 8);

  TJvHidDevice* held = nullptr;
  // Picks the device by origin, so the USB device, first in the list, is passed over.
  ASSERT_TRUE(controller.CheckOutByCallback(
      held, [](TJvHidDevice* device) { return device->Info().origin == "socket"; }));
  const quint8 report[8] = {0x0C, 0x01};
  quint32 written = 0;
  EXPECT_TRUE(held->WriteFile(report, 8, written));
  // A successful write says only that the report was sent; this waits until the panel's side has
  // counted it.
  EXPECT_TRUE(WaitFor([&] { return Events.ReportCount() == 1; }));

  counter.Changes = 0;
  // Destroying the server stands for the panel's program quitting while its device is still
  // checked out.
  server.reset();
  ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !held->IsPluggedIn(); }))
      << "quitting the panel unplugs it";
  EXPECT_GE(counter.Changes, 1);
  EXPECT_FALSE(held->WriteFile(report, 8, written));
  // Frees the device before the controller goes out of scope; with the panel gone it is not listed
  // again, which leaves the USB device.
  delete held;
  EXPECT_EQ(controller.Count(), 1);
}
