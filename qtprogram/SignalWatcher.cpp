/*
 * Carries a signal from the handler to the Qt event loop through a pipe held in file-level
 * variables. The constructor makes the pipe and its notifier before it installs any handler, and
 * the destructor restores the default actions before it closes the pipe, so the handlers are in
 * place only while the pipe is open.
 */
#include "qtprogram/SignalWatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gCaught = 0;

extern "C" void onTerminationSignal(int signalNumber) {
  // write() may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  if (gCaught == 0) gCaught = signalNumber;
  const auto byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

void setAction(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signalNumber, &action, nullptr);
}

void installHandler(int signalNumber, bool oneShot) {
  setAction(signalNumber, onTerminationSignal, SA_RESTART | (oneShot ? SA_RESETHAND : 0));
}

}  // namespace

SignalWatcher::SignalWatcher(std::initializer_list<int> oneShot,
                             std::initializer_list<int> repeating) {
  gCaught = 0;
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain() stops once the
  // pipe is empty.
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  FNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    drain();
    // SIGTERM after SIGINT still emits SIGINT's number.
    emit signalled(caught());
  });
  for (int number : oneShot) {
    installHandler(number, true);
    FWatched.append(number);
  }
  for (int number : repeating) {
    installHandler(number, false);
    FWatched.append(number);
  }
}

SignalWatcher::~SignalWatcher() {
  for (int number : FWatched) setAction(number, SIG_DFL, 0);
  delete FNotifier;
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int SignalWatcher::caught() const {
  return gCaught;
}

int SignalWatcher::wakeFd() const {
  return gPipe[0];
}

void SignalWatcher::drain() {
  unsigned char bytes[16];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
}
