#include "SystemBackend.h"

#include <mutex>
#include <string>

namespace hid {

namespace {

// Lists nothing: what a system without any reachable HID interface looks like.
// (Stands in until the USB backend lands.)
class NoDevicesBackend : public Backend {
 public:
  std::vector<InterfaceInfo> enumerate() override { return {}; }
  std::unique_ptr<Connection> open(const InterfaceInfo&, std::string& error) override {
    error = "no such interface";
    return nullptr;
  }
  HIDP_CAPS capabilities(const InterfaceInfo&) override { return {}; }
};

std::mutex gDefaultMutex;
std::shared_ptr<Backend> gDefault;

}  // namespace

std::shared_ptr<Backend> makeSystemBackend() { return std::make_shared<NoDevicesBackend>(); }

std::shared_ptr<Backend> defaultBackend() {
  std::lock_guard lock(gDefaultMutex);
  if (!gDefault) gDefault = makeSystemBackend();
  return gDefault;
}

void setDefaultBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(gDefaultMutex);
  gDefault = std::move(backend);
}

}  // namespace hid
