#include "panel/InstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The process ID that the last holder wrote into the file, while that process runs; empty
// otherwise.
std::string holderOf(int fd) {
  char text[32] = {};
  const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
  if (count <= 0) return {};
  const long pid = std::strtol(text, nullptr, 10);
  if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return {};
  return std::to_string(pid);
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (FFd >= 0) ::close(FFd);  // lets go of the lock; the file stays for the next one
}

bool InstanceLock::take(const std::string& directory, bool another, std::string& error) {
  const std::string path = directory + "/" + kFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Alone: exclusive while nobody else holds it, then shared as every other one holds it (the
  // change may let another one take it in between, which is another one anyway).
  if ((!another && ::flock(fd, LOCK_EX | LOCK_NB) != 0) || ::flock(fd, LOCK_SH) != 0) {
    const int why = errno;
    const std::string holder = holderOf(fd);
    ::close(fd);
    if (why != EWOULDBLOCK) {
      error = "cannot lock " + path + ": " + std::strerror(why);
      return false;
    }
    error = "another velquon-panel of this user runs already" +
            (holder.empty() ? std::string() : " (pid " + holder + ")") +
            ", offering its panel in " + directory +
            "; the programs of this user find that one (quit it first, or give --another to offer "
            "one more panel)";
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds all the same; only a second one's message lacks the pid.
  }
  FFd = fd;
  return true;
}
