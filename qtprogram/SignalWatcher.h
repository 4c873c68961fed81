#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns termination signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE, ...) into a Qt signal on the thread
// that runs the event loop, so that a program can end through its normal shutdown: the panel is
// let go of properly, a socket is removed. The handler only stores the first signal's number and
// writes one byte to a pipe (both async-signal-safe); a QSocketNotifier on the pipe's other end
// emits signalled() from the event loop. Handlers of the one-shot signals take the default action
// the second time, so a second Ctrl-C while the shutdown runs ends the program at once; the
// repeating ones (SIGPIPE: every write to a closed pipe raises it again) keep being caught. Where
// no pipe can be had the signals keep their default action. One watcher at a time.
class SignalWatcher : public QObject {
  Q_OBJECT

 public:
  explicit SignalWatcher(std::initializer_list<int> oneShot,
                         std::initializer_list<int> repeating = {});
  // Puts the default handlers back.
  ~SignalWatcher() override;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // The first signal that came, or 0.
  int caught() const;
  // Becomes readable once a signal has come; for waits outside the event loop (poll()). -1 where
  // no pipe could be had.
  int wakeFd() const;

 signals:
  void signalled(int signalNumber);

 private:
  void drain();

  QList<int> FWatched;
  QSocketNotifier* FNotifier = nullptr;
};
