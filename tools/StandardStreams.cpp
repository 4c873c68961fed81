#include "tools/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace tool {

namespace {

bool gClosed[3] = {false, false, false};

}  // namespace

void holdStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    gClosed[fd] = true;
    // The lowest free number: this one, since the ones below are open by now.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

bool standardStreamWasClosed(int fd) {
  return fd >= 0 && fd <= 2 && gClosed[fd];
}

}  // namespace tool
