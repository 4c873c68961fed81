#pragma once

#include "service/leds/ServiceSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace service {

// Keeps the LEDs that have a rule: reads each rule's source when the rule needs it and tells the
// LEDs whenever one changes. An activity rule (disk, network) looks at its counters every
// interval and, where they moved, flashes its LED for the first half of the interval, as the
// kernel's disk and netdev triggers blink; a level rule (cpu, unit, file) is lit while its
// condition holds, read every interval; heartbeat and timer read nothing. Between two looks the
// thread sleeps until the next one that is due, so rules that watch nothing cost nothing.
//
// Root is where the system's files are read ("/" on a machine; a fake tree in a test): its
// proc/diskstats, proc/stat, sys/class/net/IF/statistics and sys/fs/cgroup/SLICE/UNIT. A file
// rule's path is taken as given.
class LedKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  // Mask: the LEDs kept (bit n: LED n + 1); Leds: those of them lit.
  using Show = std::function<void(unsigned mask, unsigned leds)>;

  LedKeeper(std::vector<LedRule> rules, std::string root, Show show);
  ~LedKeeper();  // stop()
  LedKeeper(const LedKeeper&) = delete;
  LedKeeper& operator=(const LedKeeper&) = delete;

  // The thread that looks at the rules at their times (none where there is no rule).
  void start();
  void stop();

  // The LEDs that have a rule (bit n: LED n + 1).
  unsigned mask() const { return FMask; }
  // One look at Now: reads the sources that are due, calls Show where the LEDs changed (and at
  // the first look); returns when the next look is due. On the thread, or a test's own calls.
  Clock::time_point step(Clock::time_point now);
  // How many times a source was read.
  std::uint64_t reads() const { return FReads; }

 private:
  struct Rule {
    LedRule rule;
    Clock::time_point nextRead{};
    bool read = false;                   // read once at least
    std::optional<std::uint64_t> count;  // activity: the counters at the last look
    std::uint64_t busy = 0, total = 0;   // cpu: the times at the last look
    bool lit = false;                    // level: the condition; activity: moved at last look
    Clock::time_point flashEnd{};        // activity: dark from then
  };

  void look(Rule& rule, Clock::time_point now);
  // The file's first bytes (up to the buffer's size); false where it cannot be read.
  bool readFile(const std::string& path, std::string& into);

  std::vector<Rule> FRules;
  const std::string FRoot;
  const Show FShow;
  unsigned FMask = 0;
  std::optional<unsigned> FShown;
  Clock::time_point FEpoch{};  // heartbeat and timer patterns start here
  bool FEpochSet = false;
  std::string FBuffer;
  std::atomic<std::uint64_t> FReads{0};

  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};

}  // namespace service
