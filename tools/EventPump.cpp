#include "tools/EventPump.h"

#include "qtprogram/SignalWatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace tool {

namespace {

// A handled event may post another (a device change starts a reader, a key redraws); a few
// rounds take those too.
constexpr int kPendingRounds = 4;
// How often a wait for a condition looks again, between the events that wake it.
constexpr int kConditionPollMs = 2;

// Runs an event loop until the time is up or a termination signal comes, or, where a condition
// is given, until it holds when looked at.
void runEventLoop(int milliseconds, SignalWatcher& interrupts,
                  const std::function<bool()>& condition = {}) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&interrupts, &SignalWatcher::signalled, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  deadline.start(milliseconds);
  if (condition) poll.start(kConditionPollMs);
  loop.exec();
}

}  // namespace

void handlePendingEvents() {
  for (int round = 0; round < kPendingRounds; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

bool runEventLoopFor(int milliseconds, SignalWatcher& interrupts) {
  if (interrupts.caught()) return false;
  runEventLoop(milliseconds, interrupts);
  return interrupts.caught() == 0;
}

bool runEventLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds,
                       SignalWatcher& interrupts) {
  handlePendingEvents();
  if (condition()) return true;
  if (interrupts.caught()) return false;
  runEventLoop(timeoutMilliseconds, interrupts, condition);
  return condition();
}

}  // namespace tool
