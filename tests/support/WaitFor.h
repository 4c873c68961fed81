#pragma once

// Test support: a bounded wait for a condition, without Qt (for tests of programs and modules that
// must not load it).

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// How long a wait for a state gives up after unless it says otherwise: a safety net for a machine
// that is busy with other work, far above what any wait takes there (tens of milliseconds for a
// thread's hand-over, a few seconds for a program to start).
constexpr int kSafetyNetMs = 30000;

// Waits until the condition holds or the time is up, looking again every pollMs; runs no event
// loop. Returns the condition.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kSafetyNetMs,
                    int pollMs = 2) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

}  // namespace testsupport
