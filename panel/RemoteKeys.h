#pragma once

#include <QString>
#include <Qt>

#include <vector>

// The keys of the on-screen remote control: RC5 commands of the TV system, with their labels and
// the keyboard keys that press them.
struct RemoteKey {
  int command;
  QString label;
  QString tip;
  std::vector<int> keyboardKeys;  // Qt::Key values
};

namespace remotekeys {

inline constexpr int kUp = 20;
inline constexpr int kDown = 21;
inline constexpr int kLeft = 22;
inline constexpr int kRight = 23;
inline constexpr int kStandby = 12;
inline constexpr int kMute = 13;
inline constexpr int kVolumeUp = 16;
inline constexpr int kVolumeDown = 17;
inline constexpr int kChannelUp = 32;
inline constexpr int kChannelDown = 33;
inline constexpr int kOk = 87;

// Every key of the remote, digits first.
const std::vector<RemoteKey>& all();
// The key that the keyboard key presses; null for none.
const RemoteKey* forKeyboard(int qtKey);
const RemoteKey* forCommand(int command);

}  // namespace remotekeys
