/*
 * Hands out lines from a buffer that is filled by poll and read in chunks of up to 4096 bytes.
 * Each call serves what is buffered first and waits only when no whole line is there. The end of
 * input is remembered, so that an unfinished last line still comes out once.
 */
#include "tools/ScriptSource.h"

#include "tools/PrintableText.h"
#include "tools/StandardStreams.h"
#include "tools/ToolError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tool {

ScriptSource::ScriptSource(const std::string& path, int interruptFd) : FInterruptFd(interruptFd) {
  if (path.empty() || path == "-") {
    // A descriptor closed at the start may since have been filled with /dev/null, so the record
    // made then is asked, not the descriptor.
    if (standardStreamWasClosed(STDIN_FILENO))
      throw ToolError("cannot read the script from standard input: it is closed");
    FFd = STDIN_FILENO;
    FName = "standard input";
  } else {
    FName = printableText(path);
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) throw ToolError("cannot read the script " + FName + ": " + std::strerror(errno));
    FOwnsFd = true;
  }
  struct stat status {};
  FRegularFile = ::fstat(FFd, &status) == 0 && S_ISREG(status.st_mode);
}

ScriptSource::~ScriptSource() {
  if (FOwnsFd) ::close(FFd);
}

std::optional<std::string> ScriptSource::nextLine() {
  for (;;) {
    const std::size_t newline = FBuffer.find('\n');
    const std::size_t length = newline == std::string::npos ? FBuffer.size() : newline;
    // Checked on unfinished lines too, before more is read, so the buffer stays within 8192 + 4096
    // bytes.
    if (length > kMaxLineLength)
      throw ToolError("line " + std::to_string(FLinesRead + 1) + ": longer than " +
                      std::to_string(kMaxLineLength) + " bytes; is " + FName + " a script?");
    if (newline != std::string::npos) {
      std::string line = FBuffer.substr(0, newline);
      FBuffer.erase(0, newline + 1);
      ++FLinesRead;
      return line;
    }
    if (FEnd) {
      if (FBuffer.empty()) return std::nullopt;
      std::string last;
      // The swap empties the buffer, so the next call returns nullopt.
      last.swap(FBuffer);
      ++FLinesRead;
      return last;
    }
    pollfd fds[2] = {{FFd, POLLIN, 0}, {FInterruptFd, POLLIN, 0}};
    const int ready = ::poll(fds, FInterruptFd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ToolError(std::string("cannot read ") + FName + ": " + std::strerror(errno));
    }
    // Looked at before the input, so a signal wins when both are ready; the wake byte is left
    // unread.
    if (FInterruptFd >= 0 && (fds[1].revents & POLLIN)) return std::nullopt;
    char chunk[4096];
    const ssize_t count = ::read(FFd, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw ToolError("cannot read " + FName + ": " + std::strerror(errno));
    }
    if (count == 0)
      FEnd = true;
    else
      FBuffer.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace tool
