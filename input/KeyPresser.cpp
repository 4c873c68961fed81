/*
 * Creates the input device for a key map and drives it from press events. Each event is translated
 * first, then the key it leaves down is remembered, then the report is written; releaseAll()
 * relies on that memory.
 */
#include "input/KeyPresser.h"

#include <exception>
#include <set>
#include <utility>

namespace remote {

std::unique_ptr<UinputKeys> openRemoteDevice(const RcKeymap& map, std::string& error) {
  std::set<std::uint16_t> keys;
  for (const auto& [scancode, key] : map) keys.insert(key);
  try {
    return std::make_unique<UinputKeys>(kRemoteDeviceName, keys);
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
}

std::string describeRemoteDevice(const UinputKeys& device, const RcKeymap& map) {
  return std::string("input device \"") + kRemoteDeviceName + "\" (" + device.sysName() + "), " +
         std::to_string(map.size()) + " codes mapped";
}

KeyEvent KeyPresser::apply(const protocol::PressEvent& pressed) {
  using Kind = KeyEvent::Kind;
  const KeyEvent event = keyEventFor(pressed, FMap);
  // Set before the write, so that a key whose report fails midway is still released by
  // releaseAll().
  FDown = event.kind == Kind::Release ? std::nullopt : event.key;
  // A hold sends the scancode without the key, as the input core itself repeats a key that stays
  // down.
  if (event.kind == Kind::Release)
    FDevice.report(std::nullopt, event.key, 0);
  else
    FDevice.report(event.scancode, event.kind == Kind::Press ? event.key : std::nullopt, 1);
  return event;
}

void KeyPresser::releaseAll() noexcept {
  if (!FDown) return;
  try {
    // The exchange empties FDown before the write, so a second call does nothing even if this one
    // fails.
    FDevice.report(std::nullopt, std::exchange(FDown, std::nullopt), 0);
  } catch (const std::exception&) {
    // Ending anyway: the device goes away with its keys.
  }
}

}  // namespace remote
