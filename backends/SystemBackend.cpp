#include "backends/SystemBackend.h"

#include "backends/CompositeBackend.h"
#include "backends/socket/SocketHidBackend.h"
#include "backends/usb/UsbHidBackend.h"
#include "server/SharedPanel.h"

#include <mutex>
#include <string>

namespace hid {

namespace {

std::mutex gDefaultMutex;
std::shared_ptr<Backend> gDefault;

}  // namespace

std::shared_ptr<Backend> makeSystemBackend() {
  // The USB interfaces first, then the USB panel that the panel service shares (a real panel,
  // taken before the virtual panels; none where VELQUON_SHARED_DIR is set empty), then the
  // virtual panels that programs of this user offer.
  std::vector<CompositeBackend::Part> parts{{"usb", std::make_shared<UsbHidBackend>()}};
  if (const std::string shared = socketpanel::sharedPanelDirectory(); !shared.empty())
    parts.push_back(
        {"shared", std::make_shared<SocketHidBackend>(SocketHidBackend::Shared{shared, {}})});
  parts.push_back({"socket", std::make_shared<SocketHidBackend>()});
  return std::make_shared<CompositeBackend>(std::move(parts));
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
