#include "SystemBackend.h"

#include "CompositeBackend.h"
#include "SocketHidBackend.h"
#include "UsbHidBackend.h"

#include <mutex>
#include <string>

namespace hid {

namespace {

std::mutex gDefaultMutex;
std::shared_ptr<Backend> gDefault;

}  // namespace

std::shared_ptr<Backend> makeSystemBackend() {
  // The USB interfaces first, then the virtual panels that programs of this user offer.
  return std::make_shared<CompositeBackend>(
      std::vector<CompositeBackend::Part>{{"usb", std::make_shared<UsbHidBackend>()},
                                          {"socket", std::make_shared<SocketHidBackend>()}});
}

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
