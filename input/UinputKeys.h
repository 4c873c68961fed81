#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace remote {

// A virtual input device made through /dev/uinput that reports a remote control's keys as the
// kernel's own remote-control devices do: EV_KEY for the keys it can press, EV_MSC MSC_SCAN with
// each received code's scancode, and EV_REP, so that the input core repeats a held key (value 2)
// after 500 ms every 125 ms, as for rc-core's remotes; users may change both with EVIOCSREP.
// The device goes away when the object is destroyed; a key still down goes up with it.
class UinputKeys {
 public:
  // Creates the device. Throws std::runtime_error with the reason (no uinput module, no access).
  UinputKeys(const std::string& name, const std::set<std::uint16_t>& keys);
  ~UinputKeys();
  UinputKeys(const UinputKeys&) = delete;
  UinputKeys& operator=(const UinputKeys&) = delete;

  // One report of the device: the scancode (when given), the key's new state (when given: 1 down,
  // 0 up), then the end of the report. Throws std::runtime_error where the write fails.
  void report(std::optional<std::uint32_t> scancode, std::optional<std::uint16_t> key, int value);

  // The device's name in sysfs (/sys/devices/virtual/input/NAME), e.g. "input7".
  std::string sysName() const;

 private:
  int FFd = -1;
};

}  // namespace remote
