#pragma once

#include "protocol/PressTracker.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lcdd {

// Which LCDd key name each remote-control command (RC5 command 0..127) stands for.
class LcdKeyNames {
 public:
  static constexpr int kCommands = 128;
  static constexpr std::size_t kMaxNameLength = 32;
  // The default map, as text: the keys of the panel's remote that LCDd's menu needs (the
  // arrows, OK as Enter and Standby as Escape; protocol/RemoteKeyCodes.h).
  static const std::string& defaultText();

  // Reads entries COMMAND=NAME separated by spaces or commas, COMMAND a decimal number 0..127
  // given once, NAME 1..32 printable ASCII characters without spaces, commas or '='. On a bad
  // entry returns nothing and sets Error to a sentence that names it.
  static std::optional<LcdKeyNames> parse(std::string_view text, std::string& error);

  // The key name of a command; null for a command without one.
  const char* keyFor(int command) const;

 private:
  std::array<std::string, kCommands> FNames;
};

// Turns the presses and holds of the remote's keys (protocol::PressTracker) into LCDd key
// presses. A press is a key at once. A held key is a key again once it has been held for the
// repeat delay, and from then on at most once each repeat interval. A release is no key.
class KeyRepeater {
 public:
  KeyRepeater(int repeatDelayMs, int repeatIntervalMs)
      : FDelayMs(repeatDelayMs), FIntervalMs(repeatIntervalMs) {}

  // Whether the event of Kind at AtMs (any monotonic clock, in milliseconds) is a key press.
  bool isKey(protocol::PressKind kind, long long atMs);

 private:
  int FDelayMs;
  int FIntervalMs;
  long long FPressedAt = 0;
  long long FLastKeyAt = 0;
};

}  // namespace lcdd
