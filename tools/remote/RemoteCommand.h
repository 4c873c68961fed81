#pragma once

#include "tools/CommandLine.h"

class SignalWatcher;

namespace tool {

// remote: turns the panel's remote-control codes into key events of the input device "Velquon
// remote" until SIGINT or SIGTERM. Waits for a panel where none is attached, follows unplugging
// and plugging, and keeps the input device meanwhile. Returns the exit status: 0 when a signal
// ended it; 1 when the input device cannot be made. Throws ToolError for a key map that cannot
// be used, before anything is opened.
int runRemoteCommand(const Invocation& command, SignalWatcher& interrupts);

}  // namespace tool
