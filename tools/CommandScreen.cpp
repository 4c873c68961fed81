/*
 * Applies an Invocation's screen and time limit for the life of the object: the constructor wraps
 * the default backend and starts a real-time timer, and the destructor undoes whichever of the two
 * was done.
 */
#include "tools/CommandScreen.h"

#include "tools/ScreenTellingBackend.h"

#include <sys/time.h>

#include <cmath>
#include <csignal>

namespace tool {

CommandScreen::CommandScreen(const Invocation& invocation) {
  if (invocation.screen) {
    FReplaced = hid::defaultBackend();
    hid::setDefaultBackend(std::make_shared<ScreenTellingBackend>(FReplaced, *invocation.screen));
  }
  if (invocation.forSeconds) {
    const double seconds = *invocation.forSeconds;
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(seconds);
    timer.it_value.tv_usec =
        static_cast<suseconds_t>(std::lround((seconds - std::floor(seconds)) * 1e6));
    // 1.9999999 seconds round to 1000000 microseconds, which setitimer() refuses, so they are
    // carried over to 2 seconds and 0.
    if (timer.it_value.tv_usec >= 1000000) {
      ++timer.it_value.tv_sec;
      timer.it_value.tv_usec -= 1000000;
    }
    FTimed = ::setitimer(ITIMER_REAL, &timer, nullptr) == 0;
  }
}

CommandScreen::~CommandScreen() {
  if (FTimed) {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
  }
  if (FReplaced) hid::setDefaultBackend(FReplaced);
}

bool timeIsUp(int caughtSignal) {
  return caughtSignal == SIGALRM;
}

}  // namespace tool
