/*
 * Writes text to standard output and flushes it each time, so a failure shows at the call that
 * caused it. The first one is kept in gFailure, after which printText does nothing and the handler
 * is not called again.
 */
#include "tools/Output.h"

#include "tools/StandardStreams.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

// Standard output is written on the main thread only.
std::string gFailure;
std::function<void()> gFailureHandler;

}  // namespace

void printText(std::string_view text) {
  if (!gFailure.empty()) return;
  // Cleared so that an older error is not reported as this write's.
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  const int error = errno;
  std::clearerr(stdout);
  // The reader has gone, which is not recorded as a failure; later calls try again.
  if (error == EPIPE) return;
  gFailure = standardStreamWasClosed(STDOUT_FILENO) ? "it is closed"
             : error != 0                           ? std::strerror(error)
                                                    : "write error";
  if (gFailureHandler) gFailureHandler();
}

void printLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  printText(line);
}

bool outputFailed() {
  return !gFailure.empty();
}

std::string outputFailure() {
  return gFailure;
}

void setOutputFailureHandler(std::function<void()> handler) {
  gFailureHandler = std::move(handler);
}

void printError(std::string_view text) {
  std::fputs("velquon: ", stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tool
