#pragma once

#include "protocol/RemoteKeyCodes.h"

#include <QString>
#include <Qt>

#include <vector>

// The keys of the on-screen remote control: RC5 commands of the TV system, with their labels and
// the keyboard keys that press them.
struct RemoteButton {
  int command;
  QString label;
  QString tip;
  std::vector<int> keyboardKeys;  // Qt::Key values
};

namespace remotebuttons {

// The numbers are the panel's (protocol/RemoteKeyCodes.h).
inline constexpr int kUp = protocol::kKeyUp;
inline constexpr int kDown = protocol::kKeyDown;
inline constexpr int kLeft = protocol::kKeyLeft;
inline constexpr int kRight = protocol::kKeyRight;
inline constexpr int kStandby = protocol::kKeyStandby;
inline constexpr int kMute = protocol::kKeyMute;
inline constexpr int kVolumeUp = protocol::kKeyVolumeUp;
inline constexpr int kVolumeDown = protocol::kKeyVolumeDown;
inline constexpr int kChannelUp = protocol::kKeyChannelUp;
inline constexpr int kChannelDown = protocol::kKeyChannelDown;
inline constexpr int kOk = protocol::kKeyOk;
inline constexpr int kDisplay = protocol::kKeyDisplay;
inline constexpr int kPreviousProgramme = protocol::kKeyPreviousProgramme;

// Every key of the remote, digits first.
const std::vector<RemoteButton>& all();
// The key that the keyboard key presses; null for none.
const RemoteButton* forKeyboard(int qtKey);
const RemoteButton* forCommand(int command);

}  // namespace remotebuttons
