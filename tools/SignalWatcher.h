#pragma once

#include <QObject>

class QSocketNotifier;

namespace tool {

// Turns SIGINT, SIGTERM and SIGPIPE (the reader of standard output has gone) into a Qt signal
// on the thread that runs the event loop. The handler only stores the first signal's number and
// writes one byte to a pipe (both async-signal-safe); a QSocketNotifier on the pipe's other end
// emits signalled() from the event loop, where the component can be shut down normally. The
// handlers of SIGINT and SIGTERM are one-shot: a second Ctrl-C while the shutdown runs ends the
// program at once. One watcher at a time.
class SignalWatcher : public QObject {
  Q_OBJECT

 public:
  SignalWatcher();
  // Puts the default handlers back.
  ~SignalWatcher() override;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // The signal that came, or 0.
  int caught() const;
  // Becomes readable once a signal has come; for waits outside the event loop (poll()).
  int wakeFd() const;

 signals:
  void signalled(int signalNumber);

 private:
  void drain();

  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace tool
