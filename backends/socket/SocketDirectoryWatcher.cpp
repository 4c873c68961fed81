/*
 * Turns inotify events into a plain "something changed" call, without saying what changed. The
 * constructor sets the first watch and then starts the thread; from there on only run() touches
 * the watch descriptors, so they need no lock. Control swings between two states: the directory is
 * watched, or its parent is until the directory can be used again. An event descriptor ends the
 * thread.
 */
#include "backends/socket/SocketDirectoryWatcher.h"

#include "socket/SocketDirectory.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace hid::socketpanel {

namespace {

// The last two flags make adding the watch fail where the path is a plain file or a symbolic link.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// In the parent directory: an entry made, moved in, or given another owner or mode.
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;

// Something must stand before the ending: "a.sock" passes, ".sock" alone does not.
bool isSocketName(std::string_view name) {
  return name.size() > 5 && name.substr(name.size() - 5) == ".sock";
}

}  // namespace

// The directory is copied here, not moved, because the lambda captures it too and arguments are
// evaluated in no fixed order.
SocketDirectoryWatcher::SocketDirectoryWatcher(std::string directory, std::function<void()> changed)
    : SocketDirectoryWatcher(
          directory, [directory] { return privateDirectoryProblem(directory, true).empty(); },
          std::move(changed)) {}

SocketDirectoryWatcher::SocketDirectoryWatcher(std::string directory, std::function<bool()> usable,
                                               std::function<void()> changed)
    : FDirectory(std::move(directory)), FUsable(std::move(usable)), FChanged(std::move(changed)) {
  // "/run/panels" splits into "/run" and "panels", "/panels" into "/" and "panels", and a bare
  // "panels" lies in ".".
  const std::size_t slash = FDirectory.find_last_of('/');
  FParent = slash == std::string::npos ? "." : slash == 0 ? "/" : FDirectory.substr(0, slash);
  FName = slash == std::string::npos ? FDirectory : FDirectory.substr(slash + 1);
  FInotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FInotifyFd < 0) {
    warnOnce(std::string("virtual panels are not watched: inotify: ") + std::strerror(errno));
    return;
  }
  FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FStopFd < 0) {
    ::close(FInotifyFd);
    FInotifyFd = -1;
    return;
  }
  if (!addWatch()) watchParent(true);
  FThread = std::thread(&SocketDirectoryWatcher::run, this);
}

SocketDirectoryWatcher::~SocketDirectoryWatcher() {
  if (FThread.joinable()) {
    const uint64_t one = 1;
    // run() never reads this descriptor, so it stays readable and the stop is seen even if the
    // thread is busy now.
    [[maybe_unused]] const ssize_t written = ::write(FStopFd, &one, sizeof one);
    // The descriptors are closed only after the join, as the thread polls them until it ends. The
    // callback must therefore not destroy the watcher: the thread would join itself.
    FThread.join();
  }
  if (FInotifyFd >= 0) ::close(FInotifyFd);
  if (FStopFd >= 0) ::close(FStopFd);
}

bool SocketDirectoryWatcher::addWatch() {
  FWatch = -1;
  // Asked anew at each try, since the directory may have been replaced by one that must not be
  // used.
  if (!FUsable()) return false;
  FWatch = ::inotify_add_watch(FInotifyFd, FDirectory.c_str(), kEvents);
  return FWatch >= 0;
}

void SocketDirectoryWatcher::watchParent(bool on) {
  if (FParentWatch >= 0) ::inotify_rm_watch(FInotifyFd, FParentWatch);
  FParentWatch = -1;
  if (on) FParentWatch = ::inotify_add_watch(FInotifyFd, FParent.c_str(), kParentEvents);
}

void SocketDirectoryWatcher::run() {
  // Room for at least 16 events with the longest names, aligned because the events are read in
  // place.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    pollfd entries[2] = {{FInotifyFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    // Without a watch of the directory or of its parent, look again once a second.
    const int ready = ::poll(entries, 2, FWatch >= 0 || FParentWatch >= 0 ? -1 : 1000);
    if (ready < 0 && errno != EINTR) return;
    if (entries[1].revents) return;
    if (ready == 0) {
      if (addWatch())
        FChanged();
      else
        watchParent(true);
      continue;
    }
    if (!(entries[0].revents & POLLIN)) continue;
    bool changed = false;
    // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
    // callback.
    for (;;) {
      const ssize_t length = ::read(FInotifyFd, buffer, sizeof buffer);
      if (length <= 0) break;
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        // The second test matters: a queue overflow carries descriptor -1, which would otherwise
        // match an unset parent watch.
        if (event->wd == FParentWatch && FParentWatch >= 0) {
          // The directory may have come (or become usable): watched from now on.
          if (FWatch < 0 && event->len > 0 && FName == event->name && addWatch()) changed = true;
          continue;
        }
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
          // The directory is gone or moved (or events were lost): everything may have changed.
          if (event->wd == FWatch && event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            ::inotify_rm_watch(FInotifyFd, FWatch);
            // A watch follows a moved directory to its new place, so it is dropped by hand;
            // forgetting it here lets the check below the loop turn to the parent.
            FWatch = -1;
          }
          if (event->wd == FWatch && event->mask & IN_IGNORED) FWatch = -1;
          changed = true;
        } else if (event->len > 0 && isSocketName(event->name)) {
          changed = true;
        }
      }
    }
    // The parent is watched exactly while the directory is not.
    if ((FWatch < 0) != (FParentWatch >= 0)) watchParent(FWatch < 0);
    if (changed) FChanged();
  }
}

}  // namespace hid::socketpanel
