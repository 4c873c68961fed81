// The tool's trace listener on a real controller and a virtual interface: a write that fails
// because the device has gone is marked as such.

#include "backends/virtual/VirtualHidBackend.h"
#include "hid/JvHidDeviceController.h"
#include "tests/support/VirtualHidFixture.h"
#include "tools/ReportTap.h"

#include <gtest/gtest.h>

namespace {

struct ScanTrigger {
  void OnDeviceChange(QObject*) {}
};

TEST(ReportTapTest, WriteToAGoneDeviceIsMarkedFailed) {
  auto backend = std::make_shared<hid::VirtualHidBackend>();
  const testsupport::DefaultBackend useBackend(backend);
  const auto device = backend->plug(0x07C0, 0x1501, 8);
  TJvHidDeviceController controller(nullptr);
  ScanTrigger trigger;
  controller.SetOnDeviceChange(TNotifyEvent(&trigger, &ScanTrigger::OnDeviceChange));
  TJvHidDevice* held = nullptr;
  ASSERT_TRUE(controller.CheckOutByCallback(held, [](TJvHidDevice*) { return true; }));

  tool::ReportTap tap(true);
  tap.install();
  const quint8 report[8] = {0x02, 0xC2, 0x70, 0xEF, 0, 0, 0, 0};
  quint32 written = 0;
  ::testing::internal::CaptureStdout();
  held->WriteFile(report, sizeof report, written);
  // Gone, and no event loop has run the scan that would tell the holder.
  backend->unplug(device);
  held->WriteFile(report, sizeof report, written);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "> 02 C2 70 EF 00 00 00 00\n>! 02 C2 70 EF 00 00 00 00\n");
  tap.uninstall();
  delete held;
}

}  // namespace
