#pragma once

// Test support: bounded waits for a condition, with or without running the event loop.

#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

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
