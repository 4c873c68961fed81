#pragma once

#include <QtGlobal>

// The classic 32-bit linear congruential generator of integers below a bound, never seeded: every
// new generator yields the same sequence, and each call continues it.
class TRandomGenerator {
 public:
  // An integer in 0..Range-1; 0 when Range is 0 or negative.
  int Next(int Range) {
    FSeed = FSeed * 0x08088405u + 1u;
    if (Range <= 0) return 0;
    return static_cast<int>((static_cast<quint64>(FSeed) * static_cast<quint32>(Range)) >> 32);
  }

 private:
  quint32 FSeed = 0;
};
