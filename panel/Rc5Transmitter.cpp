/*
 * Keeps one held command and a repeat timer: press() sends at once and starts the timer, whose
 * timeouts call send() again until a release.
 */
#include "panel/Rc5Transmitter.h"

Rc5Transmitter::Rc5Transmitter(int address, Sender sender, QObject* parent)
    : QObject(parent), FAddress(address), FSender(std::move(sender)) {
  FRepeat.setInterval(kRepeatMs);
  FRepeat.setTimerType(Qt::PreciseTimer);
  connect(&FRepeat, &QTimer::timeout, this, &Rc5Transmitter::send);
}

void Rc5Transmitter::press(int command) {
  if (command == FHeld) return;
  FHeld = command;
  // Flipped here and not in send(), so that repeats keep the toggle of their press.
  FToggle = !FToggle;
  send();
  FRepeat.start();
}

void Rc5Transmitter::release(int command) {
  if (command != FHeld) return;
  releaseAll();
}

void Rc5Transmitter::releaseAll() {
  FRepeat.stop();
  FHeld = -1;
}

void Rc5Transmitter::send() {
  if (FHeld < 0) return;
  const bool delivered = FSender && FSender(FAddress, FHeld, FToggle);
  emit transmitted(FHeld, FToggle, delivered);
}
