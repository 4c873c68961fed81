#include "backends/DeviceEvents.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace hid {

namespace {

struct Listeners {
  // Held while listeners run, so that one being removed is not running afterwards; recursive, so
  // that a listener may add or remove listeners.
  std::recursive_mutex mutex;
  int nextId = 1;
  std::vector<std::pair<int, DeviceEventListener>> entries;
};

Listeners& listeners() {
  static Listeners instance;
  return instance;
}

}  // namespace

const char* deviceEventName(DeviceEventKind kind) {
  switch (kind) {
    case DeviceEventKind::CheckedOut:
      return "checked out";
    case DeviceEventKind::Released:
      return "released";
    case DeviceEventKind::Unplugged:
      return "unplugged";
    case DeviceEventKind::ReadFailed:
      return "read failed";
    case DeviceEventKind::WriteFailed:
      return "write failed";
  }
  return "?";
}

int addDeviceEventListener(DeviceEventListener listener) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  const int id = all.nextId++;
  all.entries.emplace_back(id, std::move(listener));
  return id;
}

void removeDeviceEventListener(int id) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  std::erase_if(all.entries, [id](const auto& entry) { return entry.first == id; });
}

void raiseDeviceEvent(const DeviceEvent& event) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  // A copy: a listener may change the list while the others are called.
  const std::vector<std::pair<int, DeviceEventListener>> entries = all.entries;
  for (const auto& [id, listener] : entries) {
    const bool stillListening = std::any_of(all.entries.begin(), all.entries.end(),
                                            [id = id](const auto& entry) { return entry.first == id; });
    if (stillListening) listener(event);
  }
}

}  // namespace hid
