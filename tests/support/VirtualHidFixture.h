#pragma once

// Test support: a virtual HID backend that controllers created during the test work on, virtual
// interfaces whose output reports are recorded as hex lines, and the waits of Waiting.h.

#include "backends/HexBytes.h"
#include "backends/HidBackend.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// "02 C2 70 EF 00 00 00 00"
inline std::string Hex(const quint8* bytes, std::size_t length) {
  return hid::formatHexBytes(bytes, length);
}

// Makes the backend the default one for the controllers created while it lives, and clears the
// default again however the test ends.
class DefaultBackend {
 public:
  explicit DefaultBackend(std::shared_ptr<hid::Backend> backend) {
    hid::setDefaultBackend(std::move(backend));
  }
  ~DefaultBackend() { hid::setDefaultBackend(nullptr); }
  DefaultBackend(const DefaultBackend&) = delete;
  DefaultBackend& operator=(const DefaultBackend&) = delete;
};

// A virtual interface and the output reports written to it.
struct RecordedInterface {
  std::shared_ptr<hid::VirtualHidBackend::Device> Device;
  std::shared_ptr<std::vector<std::string>> Reports = std::make_shared<std::vector<std::string>>();

  // The reports recorded so far, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(*Reports);
    return taken;
  }
};

class VirtualHidFixture : public ::testing::Test {
 protected:
  void SetUp() override { hid::setDefaultBackend(Backend); }
  void TearDown() override { hid::setDefaultBackend(nullptr); }

  // Plugs in a virtual interface whose output reports are recorded.
  RecordedInterface Plug(quint16 vendorId, quint16 productId, quint16 inputReportLength = 8) {
    RecordedInterface recorded;
    recorded.Device = Backend->plug(vendorId, productId, inputReportLength);
    recorded.Device->setOutputSink(
        [reports = recorded.Reports](const quint8* report, std::size_t length) {
          reports->push_back(Hex(report, length));
        });
    return recorded;
  }

  std::shared_ptr<hid::VirtualHidBackend> Backend = std::make_shared<hid::VirtualHidBackend>();
};

}  // namespace testsupport
