#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The remote control's transmitter: turns key presses into RC5 codes as a real remote sends them.
// Each new press flips the toggle bit and sends one code at once; while the key is held the same
// code, with the same toggle bit, goes out again every RC5 frame period (about 114 ms), until the
// key is released. One key at a time: pressing another key ends the held one.
class Rc5Transmitter : public QObject {
  Q_OBJECT

 public:
  // The RC5 frame period: 64 bit times of 1.778 ms.
  static constexpr int kRepeatMs = 114;

  // Sends one code; returns whether it went out (the panel may not pass it on). Called on this
  // object's thread.
  using Sender = std::function<bool(int address, int command, bool toggle)>;

  Rc5Transmitter(int address, Sender sender, QObject* parent = nullptr);

  // A key goes down. The same key pressed again while held (another input device holding it)
  // changes nothing.
  void press(int command);
  // The key goes up; a release of a key that is not held changes nothing.
  void release(int command);
  void releaseAll();

  // The command of the key held down; -1 while none is.
  int heldCommand() const { return FHeld; }

 signals:
  // Every code sent, first and repeated, and whether it went out.
  void transmitted(int command, bool toggle, bool delivered);

 private:
  void send();

  const int FAddress;
  Sender FSender;
  QTimer FRepeat;
  int FHeld = -1;
  bool FToggle = false;  // the first press sends toggle 1
};
