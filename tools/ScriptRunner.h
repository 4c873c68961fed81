#pragma once

#include "CommandLine.h"

class SignalWatcher;

namespace tool {

// Runs a script from the invocation's file ("" or "-" for standard input): creates the component,
// handles the pending events before the first command and after each one, runs the commands in
// order and destroys the component at the end, after a bad line or on a termination signal. Returns
// the exit status: 0 when the script ran to its end, 2 after a bad line (reported as "velquon: line
// N: ..."), 128 + the signal's number when a signal ended it. Throws ToolError when the script file
// cannot be read, before anything is created.
int runScript(const Invocation& invocation, SignalWatcher& interrupts);

}  // namespace tool
