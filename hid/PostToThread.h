#pragma once

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace hid {

namespace detail {
std::mutex& PostMutex();
}

// Runs Call on Receiver's thread from its event loop, from any thread. The posting thread makes the
// call (and what it captured) while holding a mutex that the receiving side takes before running
// it, so the hand-off is visible to ThreadSanitizer too; Qt's own event-queue lock lives in a
// library that ThreadSanitizer does not see into.
template <typename Callable>
void PostToThread(QObject* Receiver, Callable Call) {
  std::lock_guard posting(detail::PostMutex());
  QMetaObject::invokeMethod(
      Receiver,
      [Call = std::move(Call)]() mutable {
        { std::lock_guard received(detail::PostMutex()); }
        Call();
      },
      Qt::QueuedConnection);
}

}  // namespace hid
