#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The keys of the panel's remote control, as velquon-panel's on-screen remote sends them: the
// common RC5 codes of a TV remote (system address 0). Every host that gives keys a meaning takes
// the numbers from here: the on-screen remote, the demo's menu, LCDd's default key map, the
// desktop remote's default key map (resources/rc_keymaps/velquon.toml). Constants, and the rule by
// which LED 4 shows the toggle bit. No I/O, usable from any thread.
namespace protocol {

inline constexpr std::uint8_t kRemoteAddress = 0;  // RC5 system 0: TV

// The LED (1..5) that shows the toggle bit of the last code received, lit while the bit is set.
inline constexpr int kToggleLed = 4;
// The LEDs (bit n lights LED n + 1) by which a host that turns the remote's codes into keys shows
// the toggle bit of the last code: kToggleLed alone, lit while the bit is set.
constexpr unsigned toggleLeds(bool toggle) {
  return toggle ? 1u << (kToggleLed - 1) : 0u;
}

inline constexpr std::uint8_t kKeyStandby = 12;
inline constexpr std::uint8_t kKeyMute = 13;
inline constexpr std::uint8_t kKeyDisplay = 15;
inline constexpr std::uint8_t kKeyVolumeUp = 16;
inline constexpr std::uint8_t kKeyVolumeDown = 17;
inline constexpr std::uint8_t kKeyUp = 20;
inline constexpr std::uint8_t kKeyDown = 21;
inline constexpr std::uint8_t kKeyLeft = 22;
inline constexpr std::uint8_t kKeyRight = 23;
inline constexpr std::uint8_t kKeyChannelUp = 32;
inline constexpr std::uint8_t kKeyChannelDown = 33;
inline constexpr std::uint8_t kKeyPreviousProgramme = 34;
inline constexpr std::uint8_t kKeyOk = 87;

struct RemoteKey {
  std::uint8_t command;      // the RC5 command
  std::string_view name;     // what the key is called
  std::string_view lcddKey;  // the key LCDd is given for it by default; empty for none
  // The Linux input key the desktop remote makes of it by default; empty for none.
  std::string_view desktopKey;
};

inline constexpr RemoteKey kRemoteKeys[] = {
    {0, "0", "", "KEY_0"},
    {1, "1", "", "KEY_1"},
    {2, "2", "", "KEY_2"},
    {3, "3", "", "KEY_3"},
    {4, "4", "", "KEY_4"},
    {5, "5", "", "KEY_5"},
    {6, "6", "", "KEY_6"},
    {7, "7", "", "KEY_7"},
    {8, "8", "", "KEY_8"},
    {9, "9", "", "KEY_9"},
    // Standby is Escape for LCDd's menu. On the desktop it is KEY_POWER2, not KEY_POWER:
    // systemd-logind takes KEY_POWER from any keyboard as the computer's power button.
    {kKeyStandby, "Standby", "Escape", "KEY_POWER2"},
    {kKeyMute, "Mute", "", "KEY_MUTE"},
    {kKeyVolumeUp, "Volume up", "", "KEY_VOLUMEUP"},
    {kKeyVolumeDown, "Volume down", "", "KEY_VOLUMEDOWN"},
    {kKeyUp, "Up", "Up", "KEY_UP"},
    {kKeyDown, "Down", "Down", "KEY_DOWN"},
    {kKeyLeft, "Left", "Left", "KEY_LEFT"},
    {kKeyRight, "Right", "Right", "KEY_RIGHT"},
    {kKeyChannelUp, "Channel up", "", "KEY_CHANNELUP"},
    {kKeyChannelDown, "Channel down", "", "KEY_CHANNELDOWN"},
    // OK is KEY_ENTER, which every program takes; KEY_OK reaches fewer (X11 ends at code 247).
    {kKeyOk, "OK", "Enter", "KEY_ENTER"},
    // Display and P<P step through the panel service's screens (its key map's routes); no key of
    // the input device or of LCDd, so that no program takes them for something else.
    {kKeyDisplay, "Display", "", ""},
    {kKeyPreviousProgramme, "P<P", "", ""},
};

// The key with this command; null for a command the remote does not send.
constexpr const RemoteKey* remoteKey(int command) {
  for (const RemoteKey& key : kRemoteKeys)
    if (key.command == command) return &key;
  return nullptr;
}

}  // namespace protocol
