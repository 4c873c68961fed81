#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class PanelWindow;
class QSocketNotifier;
class VirtualPanelHost;

// For tests only (velquon-panel --test-control): the window's buttons can't be clicked from
// outside, so the panel takes commands on standard input, one a line, and answers on standard
// output, one line each:
//   press N          the remote's key N goes down (held until release)    -> ok
//   release          the held key goes up                                 -> ok
//   tap N            key N goes down and up at once                       -> ok
//   key NAME down|up|repeat   a keyboard event on the window (NAME: Up, Down, Left, Right,
//                    0..9, Enter); repeat is the keyboard's own autorepeat -> ok
//   glass            -> glass HEX: 64 rows of 16 bytes, the leftmost pixel in bit 7, 1 lit
//   leds             -> leds BBBBB: LEDs 1..5, 1 lit
//   status           -> status connected=0|1 rc5=0|1 pid=N path=PATH
//   reports          -> reports N: the output reports taken in since the start
//   latency N        taps key N and waits (at most 2 s) for the glass to change
//                    -> latency MS (milliseconds from the tap to the change reaching the window)
//                       or latency none
//   quit             ends the program                                     -> ok
// Besides, it prints as things happen: "sent COMMAND TOGGLE DELIVERED" for every code the remote
// sends, "connected PID" and "disconnected", and "notice TEXT". The end of standard input ends
// the program.
class TestControl : public QObject {
  Q_OBJECT

 public:
  TestControl(VirtualPanelHost& host, PanelWindow& window, QObject* parent = nullptr);

 private:
  void readInput();
  void execute(const QByteArray& line);

  VirtualPanelHost& FHost;
  PanelWindow& FWindow;
  QSocketNotifier* FNotifier;
  QByteArray FPending;
  QElapsedTimer FLatency;  // running while a latency measurement waits for the glass
  QTimer FLatencyLimit;
};
