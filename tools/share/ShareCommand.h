#pragma once

#include "CommandLine.h"

class SignalWatcher;

namespace tool {

// share: the panel service. Holds the USB panel, turns its remote-control codes into key events of
// the input device "Velquon remote" (as remote does) and offers the panel as a shared socket panel
// in /run/velquon-share to the members of group velquon-users, one program at a time (see
// share::PanelShare), until SIGINT or SIGTERM. Returns the exit status: 0 when a signal ended it;
// 1 when the input device cannot be made or the panel cannot be shared (no such group, an unfit
// directory). Throws ToolError for a key map that cannot be used, before anything is opened.
int runShareCommand(const Invocation& command, SignalWatcher& interrupts);

}  // namespace tool
