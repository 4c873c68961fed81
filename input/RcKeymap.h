#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// An RC5 code as the kernel's remote-control key maps write it: address * 256 + command, address
// 0..31, command 0..127 (the seventh command bit of extended RC5 included).
using Scancode = std::uint16_t;
// A key code of linux/input-event-codes.h.
using KeyCode = std::uint16_t;
// The key that each RC5 code presses; codes not in it press none.
using RcKeymap = std::map<Scancode, KeyCode>;

// Where the panel service sends an RC5 code: to the input device (as its key, or its scancode
// alone), to the program whose screen is shown (LCDd: its menu, its clients' keys), or to both;
// or the service keeps it for itself, to show the next or the previous screen.
enum class Route { Both, InputDevice, Holder, NextScreen, PreviousScreen };
// The route of each RC5 code that does not go to both.
using RouteMap = std::map<Scancode, Route>;
inline Route routeOf(const RouteMap& routes, Scancode scancode) {
  const auto found = routes.find(scancode);
  return found == routes.end() ? Route::Both : found->second;
}

constexpr Scancode rc5Scancode(int address, int command) {
  return static_cast<Scancode>(address * 256 + command);
}

// A key map that cannot be used, as "FILE:LINE: what is wrong" (or "FILE: ..." where no line can
// be named).
class RcKeymapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a key map in the kernel's rc_keymap format (TOML) into map:
//   [[protocols]]
//   name = "velquon"
//   protocol = "rc-5"
//   [protocols.scancodes]
//   0x0010 = "KEY_VOLUMEUP"
// Scancodes in hex (0x...) or decimal; key names KEY_... and BTN_... as the kernel names them.
// The codes of the file replace those that map already has. An entry may also have a table
//   [protocols.routes]
//   0x000C = "holder"
// that sends a code to "device" (the input device) or "holder" (the program whose screen the panel
// service shows) alone, or to "both" (every code not named there), or keeps it for the service:
// "next-screen", "previous-screen"; a code may be routed without a key.
// Those go into routes, where given, replacing what it has for them; a program that shares the
// panel with no one gives none, and they are only checked. Entries for other protocols (or RC5
// variants the panel cannot receive, rc-5x-20 and rc-5-sz) are skipped, each with a note in notes;
// a file without any entry for plain RC5 is an error, as is an unknown key name, a scancode that
// no RC5 code has, or text that is no TOML. On an error map is left as it was.
void parseRcKeymap(std::string_view text, const std::string& fileName, RcKeymap& map,
                   std::vector<std::string>& notes, RouteMap* routes = nullptr);

// parseRcKeymap on the contents of a file; one that cannot be read is an error too.
void readRcKeymapFile(const std::string& fileName, RcKeymap& map, std::vector<std::string>& notes,
                      RouteMap* routes = nullptr);

}  // namespace remote
