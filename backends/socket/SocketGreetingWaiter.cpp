/*
 * One thread polls all awaited connections together with a wake descriptor. Other threads change
 * the lists under the mutex and then wake it, so that it rebuilds its poll set and its timeout. A
 * connection moves from the pending to the greeted list when its welcome comes and leaves that
 * list by being taken or by running out of time. Both callbacks run after the mutex is released.
 */
#include "backends/socket/SocketGreetingWaiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hid::socketpanel {

// The thread is the last field declared, so it starts when all the others are ready.
GreetingWaiter::GreetingWaiter(
    std::function<void()> callBack,
    std::function<void(const std::string& path, Outcome outcome)> finished)
    : FCallBack(std::move(callBack)),
      FFinished(std::move(finished)),
      FWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      FThread(&GreetingWaiter::run, this) {}

GreetingWaiter::~GreetingWaiter() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  // Without this the thread could sleep in poll() with no timeout and the join would not return.
  wake();
  FThread.join();
  if (FWakeFd >= 0) ::close(FWakeFd);
}

void GreetingWaiter::await(const std::string& path, std::unique_ptr<FrameChannel> channel,
                           Clock::time_point deadline) {
  {
    std::lock_guard lock(FMutex);
    FPending.push_back({path, std::move(channel), deadline});
  }
  // A poll() already running does not include this channel or its deadline.
  wake();
}

bool GreetingWaiter::awaiting(const std::string& path) const {
  std::lock_guard lock(FMutex);
  // Looks at pending connections only: one that has greeted no longer counts as awaited.
  return std::any_of(FPending.begin(), FPending.end(),
                     [&](const Pending& pending) { return pending.path == path; });
}

std::unique_ptr<FrameChannel> GreetingWaiter::takeGreeted(const std::string& path,
                                                          std::uint8_t& version) {
  std::lock_guard lock(FMutex);
  const auto found = std::find_if(FGreeted.begin(), FGreeted.end(),
                                  [&](const Pending& greeted) { return greeted.path == path; });
  // Version is left untouched when no greeted connection is kept.
  if (found == FGreeted.end()) return nullptr;
  std::unique_ptr<FrameChannel> channel = std::move(found->channel);
  version = found->version;
  FGreeted.erase(found);
  return channel;
}

void GreetingWaiter::callBackAt(Clock::time_point when) {
  {
    std::lock_guard lock(FMutex);
    FCallBacks.push_back(when);
  }
  wake();
}

void GreetingWaiter::wake() {
  if (FWakeFd < 0) return;
  const uint64_t one = 1;
  // The descriptor keeps a count, so a wake sent before poll() begins is not lost, and several
  // merge into one.
  [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
}

void GreetingWaiter::run() {
  for (;;) {
    std::vector<pollfd> entries{{FWakeFd, POLLIN, 0}};
    Clock::time_point next = Clock::time_point::max();
    {
      std::lock_guard lock(FMutex);
      if (FStopping) return;
      for (const Pending& pending : FPending) {
        // The descriptors stay valid while poll() runs unlocked, because only this thread removes
        // pending entries.
        entries.push_back({pending.channel->fd(), POLLIN, 0});
        next = std::min(next, pending.deadline);
      }
      for (const Pending& greeted : FGreeted) next = std::min(next, greeted.deadline);
      for (const Clock::time_point when : FCallBacks) next = std::min(next, when);
    }
    int timeoutMs = -1;
    if (next != Clock::time_point::max()) {
      // Rounded up: 0.4 ms left becomes 1, not 0, which would spin until the deadline. A passed
      // deadline gives 0, and 90 s is cut to 60 s, after which the next round waits for the rest.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    if (::poll(entries.data(), entries.size(), timeoutMs) < 0 && errno != EINTR) return;
    uint64_t count;
    // Sets the count back to zero, or poll() would return at once from then on; it does not block
    // when nobody woke the thread.
    [[maybe_unused]] const ssize_t got = ::read(FWakeFd, &count, sizeof count);

    const Clock::time_point now = Clock::now();
    bool callBack = false;
    std::vector<std::pair<std::string, Outcome>> finished;
    {
      std::lock_guard lock(FMutex);
      for (auto it = FPending.begin(); it != FPending.end();) {
        Frame frame;
        // Tried for each entry without looking at the poll results, so an entry added during
        // poll() is covered too.
        const FrameChannel::Status status = it->channel->receive(frame, 0);
        if (status == FrameChannel::Status::Timeout && now < it->deadline) {
          ++it;
          continue;
        }
        if (status == FrameChannel::Status::Frame && frame.kind == FrameKind::Welcome) {
          // From here the deadline means how long the greeted connection is kept. A welcome that
          // cannot be decoded counts as version 0.
          FGreeted.push_back({it->path, std::move(it->channel),
                              now + std::chrono::milliseconds(kKeepGreetedMs),
                              decodeWelcome(frame).value_or(0)});
          finished.emplace_back(it->path, Outcome::Greeted);
          callBack = true;
        } else if (status == FrameChannel::Status::Frame && frame.kind == FrameKind::Refusal) {
          finished.emplace_back(it->path, Outcome::Refused);
        } else {
          finished.emplace_back(it->path, Outcome::GaveUp);  // broke off or stayed silent
        }
        // Destroys the channel of a refused or given up wait; a greeted one has already been moved
        // out.
        it = FPending.erase(it);
      }
      std::erase_if(FGreeted, [&](const Pending& greeted) { return greeted.deadline <= now; });
      const auto due = std::remove_if(FCallBacks.begin(), FCallBacks.end(),
                                      [&](Clock::time_point when) { return when <= now; });
      // Several times that are due together give one call back.
      if (due != FCallBacks.end()) callBack = true;
      FCallBacks.erase(due, FCallBacks.end());
    }
    // Must run unlocked: the backend's handler asks for a retry through callBackAt(), which takes
    // the same mutex. It goes before the general call back, so that the owner's records are up to
    // date when it looks again.
    for (const auto& [path, outcome] : finished) FFinished(path, outcome);
    if (callBack) FCallBack();
  }
}

}  // namespace hid::socketpanel
