#pragma once

#include <functional>

class SignalWatcher;

namespace tool {

// Handles the events that are pending on this thread (device changes, input reports handed over
// by reader threads, queued calls), as one turn of a message loop would, and those that they post
// in turn.
void handlePendingEvents();

// Runs the event loop for the given time, or until a termination signal; false when a signal
// ended it.
bool runEventLoopFor(int milliseconds, SignalWatcher& interrupts);

// Runs the event loop until the condition holds, the time is up or a termination signal comes;
// returns the condition.
bool runEventLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds,
                       SignalWatcher& interrupts);

}  // namespace tool
