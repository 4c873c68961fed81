#include "SystemBackend.h"

#include "UsbHidBackend.h"

#include <mutex>
#include <string>

namespace hid {

namespace {

std::mutex gDefaultMutex;
std::shared_ptr<Backend> gDefault;

}  // namespace

std::shared_ptr<Backend> makeSystemBackend() {
  return std::make_shared<UsbHidBackend>();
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
