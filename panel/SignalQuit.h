#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application's event loop on SIGINT, SIGTERM or SIGHUP, so that the program leaves
// through its normal end (the panel's socket is removed on the way). The handler only writes one
// byte to a socket pair; the event loop reads it. A second signal while the program ends ends it
// at once. One instance at a time.
class SignalQuit : public QObject {
  Q_OBJECT

 public:
  explicit SignalQuit(QObject* parent = nullptr);
  ~SignalQuit() override;
  SignalQuit(const SignalQuit&) = delete;
  SignalQuit& operator=(const SignalQuit&) = delete;

 private:
  QSocketNotifier* FNotifier = nullptr;
};
