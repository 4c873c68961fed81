#pragma once

#include "CommandLine.h"

class SignalWatcher;

namespace tool {

// show, led and listen: act on the panel and keep running until SIGINT or SIGTERM, then shut
// the component down normally (the panel is cleared, its LEDs and modes switched off).
// Returns the exit status: 0 when a signal ended it; 1 when no panel was attached at the start
// or the panel could not be used. Throws ToolError (before the component is created) when the
// picture of show cannot be read.
int runPanelCommand(const Invocation& command, SignalWatcher& interrupts);

}  // namespace tool
