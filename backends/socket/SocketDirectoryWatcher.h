#pragma once

#include <functional>
#include <string>
#include <thread>

namespace hid::socketpanel {

// Watches the panel directory with inotify on a thread of its own and calls back whenever a
// socket file appears there or goes (a panel offered or withdrawn). Should the directory itself go,
// the watcher makes it again (the user's private one) or waits for it to come back (a shared one):
// it watches the directory's parent for it to come (or change its owner or mode), and only where
// that cannot be watched either does it look once a second.
class SocketDirectoryWatcher {
 public:
  // The callback runs on the watcher's thread. Watches the user's private panel directory.
  SocketDirectoryWatcher(std::string directory, std::function<void()> changed);
  // Watches the directory whenever Usable says that it may be used (it is there and trusted).
  SocketDirectoryWatcher(std::string directory, std::function<bool()> usable,
                         std::function<void()> changed);
  // Stops the thread and waits for it; the callback is not called after this returns.
  ~SocketDirectoryWatcher();
  SocketDirectoryWatcher(const SocketDirectoryWatcher&) = delete;
  SocketDirectoryWatcher& operator=(const SocketDirectoryWatcher&) = delete;

 private:
  void run();
  bool addWatch();
  // Watches the parent directory for the directory's coming while the directory is not watched.
  void watchParent(bool on);

  std::string FDirectory;
  std::string FParent;  // the directory it is in, and its name there
  std::string FName;
  std::function<bool()> FUsable;
  std::function<void()> FChanged;
  int FInotifyFd = -1;
  int FStopFd = -1;
  int FWatch = -1;
  int FParentWatch = -1;
  std::thread FThread;
};

}  // namespace hid::socketpanel
