// The USB backend where this process reaches no USB at all, as on build machines and in
// containers. (Its behaviour with real devices is proven by usb/UsbBackendProbe.cpp in the usb-vm
// machine.)
#include "backends/usb/UsbHidBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

bool machineHasUsb() {
  return std::filesystem::exists("/sys/bus/usb/devices");
}

TEST(UsbHidBackendWithoutUsb, ListsNothingFailsQuietlyAndStopsPromptly) {
  if (machineHasUsb()) GTEST_SKIP() << "this machine has USB";
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  {
    hid::UsbHidBackend backend;
    EXPECT_TRUE(backend.enumerate().empty());
    hid::InterfaceInfo info;
    info.path = "1-1:1.0@2";
    info.vendorId = 0x07C0;
    info.productId = 0x1501;
    info.interfaceNumber = 0;
    const HIDP_CAPS caps = backend.capabilities(info);
    EXPECT_EQ(caps.InputReportByteLength, 0);
    EXPECT_EQ(caps.UsagePage, 0);
    EXPECT_EQ(backend.accessProblem(info), "");
    std::string error;
    EXPECT_EQ(backend.open(info, error), nullptr);
    EXPECT_NE(error, "");
  }
  // A thread that waited out its 10 s slice of libusb's events would fail this; a busy machine
  // does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Paths come from the listing, but a backend must not let one lead it outside sysfs' USB tree,
// nor take one without the device address for a listed interface.
TEST(UsbHidBackendWithoutUsb, PathsThatAreNoUsbInterfaceNamesAreRejected) {
  hid::UsbHidBackend backend;
  for (const char* path : {"", "../../../etc:1.0@1", "/dev/null", "1-1@1", ":1.0@1", "1-1:1.0/..@1",
                           "1-1:1.0", "1-1:1.0@", "1-1:1.0@x", "1-1:1.0@-1"}) {
    hid::InterfaceInfo info;
    info.path = path;
    EXPECT_EQ(backend.capabilities(info).InputReportByteLength, 0) << path;
    EXPECT_EQ(backend.accessProblem(info), "") << path;
    std::string error;
    EXPECT_EQ(backend.open(info, error), nullptr) << path;
  }
}

}  // namespace
