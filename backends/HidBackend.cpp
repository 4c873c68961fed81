#include "backends/HidBackend.h"

namespace hid {

int Backend::addChangeListener(std::function<void()> listener) {
  std::lock_guard lock(FListenerMutex);
  const int id = FNextListenerId++;
  FListeners.emplace_back(id, std::move(listener));
  return id;
}

void Backend::removeChangeListener(int id) {
  std::lock_guard lock(FListenerMutex);
  std::erase_if(FListeners, [id](const auto& entry) { return entry.first == id; });
}

void Backend::notifyChange() {
  // Held while the listeners run, so that a listener being removed is not running afterwards.
  std::lock_guard lock(FListenerMutex);
  for (const auto& [id, listener] : FListeners) listener();
}

}  // namespace hid
