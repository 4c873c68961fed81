#pragma once

#include "tools/CommandLine.h"

class SignalWatcher;

namespace tool {

// show, led and listen: act on the panel and keep running until SIGINT or SIGTERM, then shut
// the component down normally (the panel is cleared, its LEDs and modes switched off).
// Each returns the exit status: 0 when a signal ended it; 1 when no panel was attached at the
// start or the panel could not be used.

// show FILE. Throws ToolError (before the component is created) when the picture cannot be read.
int showPicture(const Invocation& command, SignalWatcher& interrupts);
// play FILE | play -: shows an animation's pictures, or a stream of PBM/PGM/PPM pictures on
// standard input, paced by their times, dropping those whose time has passed; ends after the
// last one, with a note of the frames shown and dropped and the reports sent. Throws ToolError
// (before the component is created) when the first picture cannot be read.
int playMotion(const Invocation& command, SignalWatcher& interrupts);
// led N on|off.
int switchLed(const Invocation& command, SignalWatcher& interrupts);
// listen: prints each remote-control key.
int listenForKeys(const Invocation& command, SignalWatcher& interrupts);

}  // namespace tool
