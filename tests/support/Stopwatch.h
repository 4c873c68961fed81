#pragma once

// Test support: how long something took, in whole milliseconds on the monotonic clock, without Qt
// (for tests of code that must not load it).

#include <chrono>
#include <cstdint>

namespace testsupport {

class Stopwatch {
 public:
  // Starts timing anew; a stopwatch times from its making until then.
  void start() { FStart = Clock::now(); }
  // The milliseconds since the start, cut to whole ones.
  std::int64_t elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FStart).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point FStart = Clock::now();
};

}  // namespace testsupport
