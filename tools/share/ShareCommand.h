#pragma once

#include "tools/CommandLine.h"

class SignalWatcher;

namespace tool {

// share: the old name of the panel service velquon-share: runs it (beside this program, or on
// PATH) in place of this process, with the key maps, --verbose and --trace given. Returns 1, the
// reason printed, only when it cannot be started.
int runShareCommand(const Invocation& command, SignalWatcher& interrupts);

}  // namespace tool
