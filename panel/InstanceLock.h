#pragma once

#include <string>

// One velquon-panel per user and panel directory, unless more are asked for: a lock on the file
// velquon-panel.lock in the directory, held from take() until the lock's destruction (or the
// process's end, however it ends: the kernel lets go of a dead process's lock). Every running
// velquon-panel holds it shared; a new one that is not to be another one takes it exclusively
// first, which fails while any other holds it. The file keeps the process ID of the last one
// that took it, so that a refused one can say which program runs.
class InstanceLock {
 public:
  static constexpr char kFileName[] = "velquon-panel.lock";

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock in the directory: with another, beside any other velquon-panel; without it,
  // only while none runs. False, with a sentence in error, when another one runs (without
  // another) or the lock file cannot be made.
  bool take(const std::string& directory, bool another, std::string& error);

 private:
  int FFd = -1;
};
