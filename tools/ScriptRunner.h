#pragma once

#include "tools/CommandLine.h"

class SignalWatcher;

namespace tool {

// Runs a script from the invocation's file ("" or "-" for standard input): creates the component,
// handles the pending events before the first command and after each one, runs the commands in
// order and destroys the component at the end, after a bad line or on a termination signal. A
// script in a regular file (named, or redirected to standard input) is read and checked whole
// first: a line that is not a valid command, or one for virtual mode only outside it, ends it
// before the component is created. A pipe's or a terminal's lines are checked as they come.
// Returns the exit status: 0 when the script ran to its end, 2 after a bad line (reported as
// "velquon: line N: ..."), 128 + the signal's number when a signal ended it. Throws ToolError
// when the script file cannot be opened, before anything is created.
int runScript(const Invocation& invocation, SignalWatcher& interrupts);

}  // namespace tool
