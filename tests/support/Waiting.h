#pragma once

// Test support: bounded waits for a condition, with or without running the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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

// Runs the event loop until nothing is pending (posted calls from this thread included).
inline void RunPendingEvents() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs = kSafetyNetMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

}  // namespace testsupport
