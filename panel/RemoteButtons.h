#pragma once

#include "protocol/RemoteKeyCodes.h"

#include <QString>
#include <Qt>

#include <vector>

// The keys of the on-screen remote control: RC5 commands of the TV system, with their labels and
// the keyboard keys that press them.
struct RemoteButton {
  int command;  // its RC5 command, as protocol/RemoteKeyCodes.h names them
  QString label;
  QString tip;
  std::vector<int> keyboardKeys;  // Qt::Key values
};

namespace remotebuttons {

// Every key of the remote, digits first.
const std::vector<RemoteButton>& all();
// The key that the keyboard key presses; null for none.
const RemoteButton* forKeyboard(int qtKey);
const RemoteButton* forCommand(int command);

}  // namespace remotebuttons
