#pragma once

// Test support: writes to a socket panel that takes no data, and the time within which the backend
// gives such a panel up.

#include "backends/socket/SocketHidBackend.h"
#include "tests/support/Stopwatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace testsupport {

// A panel that takes no data is given up after half a second: time enough for a busy panel
// program, short enough that the program's thread is not frozen for long. A time-out never ends
// early, however busy the machine, so a write given up sooner was given up for another reason.
// The upper bound only tells a wait that goes on and on (a time-out lost): a busy machine makes a
// time-out late, never ten times late.
constexpr std::int64_t kStalledPanelGivenUpAfterMs = hid::SocketHidBackend::kWriteTimeoutMs;
constexpr std::int64_t kStalledPanelGivenUpByMs = 10 * kStalledPanelGivenUpAfterMs;

// Writes until a write fails (the panel takes no more); how long the failing write took, in ms.
// Counts the writes that went through in written.
inline std::int64_t UntilAWriteFails(const std::function<bool()>& write, int& written) {
  Stopwatch all, one;
  all.start();
  for (;;) {
    one.start();
    if (!write()) return one.elapsed();
    ++written;
    if (all.elapsed() > 60000) {
      ADD_FAILURE() << "the panel reads nothing, yet " << written << " writes went through";
      return -1;
    }
  }
}

inline void ExpectGivenUpInTime(std::int64_t failingWriteMs) {
  EXPECT_GE(failingWriteMs, kStalledPanelGivenUpAfterMs - 10)
      << "the panel was given up before it had its time (a time-out is never early: the backend's "
         "warning on standard error tells why the write failed)";
  EXPECT_LT(failingWriteMs, kStalledPanelGivenUpByMs)
      << "the write waited " << failingWriteMs << " ms for the stalled panel";
}

}  // namespace testsupport
