/*
 * Turns a termination signal into an ordinary quit of the event loop, by way of a socket pair that
 * the handler and the notifier share through a file-wide variable, since a signal handler gets no
 * object to work on.
 */
#include "SignalQuit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPair[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int number) {
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(gPair[0], &byte, 1);
  // One-shot: the next one takes the default action.
  ::signal(number, SIG_DFL);
}

}  // namespace

SignalQuit::SignalQuit(QObject* parent) : QObject(parent) {
  // Without the pair no handler is installed, and the signals keep their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPair) != 0) return;
  FNotifier = new QSocketNotifier(gPair[1], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [] {
    char byte;
    // The socket doesn't block, so the loop ends once it is empty.
    while (::read(gPair[1], &byte, 1) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

SignalQuit::~SignalQuit() {
  // Handlers go before the descriptors they write to.
  for (int number : kSignals) ::signal(number, SIG_DFL);
  delete FNotifier;
  for (int& fd : gPair) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}
