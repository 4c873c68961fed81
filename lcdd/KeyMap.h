#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lcdd {

// Which LCDd key name each remote-control command (RC5 command 0..127) stands for.
class KeyMap {
 public:
  static constexpr int kCommands = 128;
  static constexpr std::size_t kMaxNameLength = 32;
  // The default map, as text: the keys of the panel's remote that LCDd's menu needs (the
  // arrows, OK as Enter and Standby as Escape; protocol/RemoteKeys.h).
  static const std::string& defaultText();

  // Reads entries COMMAND=NAME separated by spaces or commas, COMMAND a decimal number 0..127
  // given once, NAME 1..32 printable ASCII characters without spaces, commas or '='. On a bad
  // entry returns nothing and sets Error to a sentence that names it.
  static std::optional<KeyMap> parse(std::string_view text, std::string& error);

  // The key name of a command; null for a command without one.
  const char* keyFor(int command) const;

 private:
  std::array<std::string, kCommands> FNames;
};

// Turns the stream of received remote-control codes into LCDd key presses. A new press (another
// command, or the toggle bit changed) is a key at once. The repeated codes of a held key (same
// command, same toggle bit) are a key again once the key has been held for the repeat delay, and
// from then on at most once each repeat interval.
class KeyRepeater {
 public:
  KeyRepeater(int repeatDelayMs, int repeatIntervalMs)
      : FDelayMs(repeatDelayMs), FIntervalMs(repeatIntervalMs) {}

  // Whether the code received at NowMs (any monotonic clock) is a key press.
  bool press(int command, bool toggle, long long nowMs);

 private:
  int FDelayMs;
  int FIntervalMs;
  bool FHeld = false;
  int FCommand = -1;
  bool FToggle = false;
  long long FPressedAt = 0;
  long long FLastKeyAt = 0;
};

}  // namespace lcdd
