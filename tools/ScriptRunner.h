#pragma once

#include "PanelHost.h"

#include <string>

class SignalWatcher;

namespace tool {

struct ScriptOptions {
  VirtualMode virtualMode = VirtualMode::None;
  bool trace = false;
  std::string file;  // "" or "-" for standard input
};

// Runs a script: creates the component, handles the pending events before the first command and
// after each one, runs the commands in order and destroys the component at the end, after a bad
// line or on a termination signal. Returns the exit status: 0 when the script ran to its end,
// 2 after a bad line (reported as "velquon: line N: ..."), 128 + the signal's number when a signal
// ended it. Throws ToolError when the script file cannot be read, before anything is created.
int runScript(const ScriptOptions& options, SignalWatcher& interrupts);

}  // namespace tool
