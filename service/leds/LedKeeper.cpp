/*
 * Lights LEDs by rules: a thread calls step(), which works out every rule's LED, hands the
 * combined bits to the Show handler when they change, and returns the time of the next look.
 * Heartbeat and timer rules follow from the clock alone; the others are read by look() once per
 * interval and keep their result in between. FMutex covers only the stop flag, so step() with its
 * rule states and read buffer belongs to one thread at a time.
 */
#include "service/leds/LedKeeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace service {

namespace {

using namespace std::chrono_literals;
using Source = LedRule::Source;

// The kernel's heartbeat at rest: a flash, a pause, a second flash, a long pause.
constexpr auto kBeat = 1200ms;
constexpr auto kFlash = 70ms;
// An offset into the beat, not a length: the LED is lit from 0 to 70 ms and from 250 to 320 ms,
// then dark until 1200 ms.
constexpr auto kSecondFlash = 250ms;

// Whole numbers of Line after skipping Skip fields (space-separated).
std::vector<std::uint64_t> numbers(const char* line, const char* end, int skip) {
  // For "8 0 sda 5 1 40" and a skip of 3 the result is 5, 1, 40.
  std::vector<std::uint64_t> values;
  const char* at = line;
  int field = 0;
  while (at < end) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    if (at >= end) break;
    const char* start = at;
    while (at < end && *at != ' ' && *at != '\t') ++at;
    // The copy gives strtoull() a terminated text; a field that is no number counts as 0.
    if (field++ >= skip)
      values.push_back(std::strtoull(std::string(start, at).c_str(), nullptr, 10));
  }
  return values;
}

}  // namespace

LedKeeper::LedKeeper(std::vector<LedRule> rules, std::string root, Show show)
    : FRoot(root.empty() || root.back() != '/' ? root + '/' : root), FShow(std::move(show)) {
  for (LedRule& rule : rules) {
    // LEDs count from 1 and bits from 0, so LED 4 is 0x08; a rule's led must be at least 1.
    FMask |= 1u << (rule.led - 1);
    Rule state;
    state.rule = std::move(rule);
    FRules.push_back(std::move(state));
  }
}

LedKeeper::~LedKeeper() {
  stop();
}

void LedKeeper::start() {
  // Without rules no thread runs and the Show handler is never called.
  if (FRules.empty() || FThread.joinable()) return;
  FStopping = false;
  FThread = std::thread([this] {
    std::unique_lock lock(FMutex);
    while (!FStopping) {
      // Let go during the step, so stop() can set the flag without waiting for file reads.
      lock.unlock();
      const Clock::time_point next = step(Clock::now());
      lock.lock();
      // The predicate ends the wait as soon as stop() is called, however far off next is.
      FWake.wait_until(lock, next, [&] { return FStopping; });
    }
  });
}

// Must not be called from the Show handler, which runs on the thread joined here. start() may
// follow again.
void LedKeeper::stop() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

bool LedKeeper::readFile(const std::string& path, std::string& into) {
  ++FReads;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // At most 64 KiB are read. Files under /proc do not tell their size, so the loop reads until
  // nothing more comes and then cuts the buffer to fit.
  into.resize(65536);
  std::size_t total = 0;
  ssize_t count;
  while (total < into.size() && (count = ::read(fd, into.data() + total, into.size() - total)) > 0)
    total += static_cast<std::size_t>(count);
  ::close(fd);
  into.resize(total);
  return true;
}

void LedKeeper::look(Rule& state, Clock::time_point now) {
  const LedRule& rule = state.rule;
  std::optional<std::uint64_t> count;
  switch (rule.source) {
    case Source::Disk:
      if (readFile(FRoot + "proc/diskstats", FBuffer)) {
        std::uint64_t sum = 0;
        const char* at = FBuffer.data();
        const char* end = at + FBuffer.size();
        while (at < end) {
          const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', end - at));
          if (!lineEnd) lineEnd = end;
          // major minor name reads-completed reads-merged sectors-read ms-reading
          // writes-completed ...
          const std::vector<std::uint64_t> fields = numbers(at, lineEnd, 3);
          const char* name = at;
          int skipped = 0;
          while (name < lineEnd && skipped < 2) {
            while (name < lineEnd && *name == ' ') ++name;
            while (name < lineEnd && *name != ' ') ++name;
            ++skipped;
          }
          while (name < lineEnd && *name == ' ') ++name;
          const char* nameEnd = name;
          while (nameEnd < lineEnd && *nameEnd != ' ') ++nameEnd;
          const std::string disk(name, nameEnd);
          // With three fields skipped, index 0 is the reads completed and index 4 the writes
          // completed. An empty disk list adds up every line, partitions included, which does no
          // harm as only a change of the sum matters.
          if (fields.size() >= 5 &&
              (rule.disks.empty() ||
               std::find(rule.disks.begin(), rule.disks.end(), disk) != rule.disks.end()))
            sum += fields[0] + fields[4];
          at = lineEnd + 1;
        }
        count = sum;
      }
      break;
    case Source::Network: {
      const std::string base = FRoot + "sys/class/net/" + rule.interface + "/statistics/";
      std::uint64_t sum = 0;
      bool any = false;
      for (const char* counter : {"rx_packets", "tx_packets"})
        if (readFile(base + counter, FBuffer)) {
          sum += std::strtoull(FBuffer.c_str(), nullptr, 10);
          any = true;
        }
      // One readable counter is enough; with neither, count stays empty and the LED is dark.
      if (any) count = sum;
      break;
    }
    case Source::Cpu:
      // The space matters: "cpu " is the line for all processors, while "cpu0" does not match.
      if (readFile(FRoot + "proc/stat", FBuffer) && FBuffer.compare(0, 4, "cpu ") == 0) {
        const char* end = FBuffer.data() + FBuffer.find('\n');
        // user nice system idle iowait irq softirq steal (guest times are in user and nice)
        const std::vector<std::uint64_t> times = numbers(FBuffer.data(), end, 1);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < times.size() && i < 8; ++i) total += times[i];
        const std::uint64_t idle =
            (times.size() > 3 ? times[3] : 0) + (times.size() > 4 ? times[4] : 0);
        const std::uint64_t busy = total - idle;
        // Load needs two readings, so the first only stores its sums. If total grows from 1000 to
        // 1100 and busy from 200 to 260, 6000 is compared with above times 100: lit for a limit of
        // 50, dark for 60.
        if (state.read && total > state.total)
          state.lit = (busy - state.busy) * 100 >
                      static_cast<std::uint64_t>(rule.above) * (total - state.total);
        state.busy = busy;
        state.total = total;
      }
      break;
    case Source::Unit:
      // systemd keeps a service's processes in its cgroup; "populated 1" while any is there.
      state.lit =
          readFile(FRoot + "sys/fs/cgroup/" + rule.slice + "/" + rule.unit + "/cgroup.events",
                   FBuffer) &&
          FBuffer.find("populated 1") != std::string::npos;
      break;
    case Source::File: {
      // Only the first character that is not blank counts: " 1" lights the LED, "0" or an empty
      // file does not.
      state.lit = readFile(rule.path, FBuffer) &&
                  FBuffer.find_first_not_of(" \t\r\n") != std::string::npos &&
                  FBuffer[FBuffer.find_first_not_of(" \t\r\n")] == '1';
      break;
    }
    default:
      break;
  }
  if (rule.source == Source::Disk || rule.source == Source::Network) {
    // Any difference counts as activity, even a counter that restarted lower.
    state.lit = state.read && count && state.count && *count != *state.count;
    // Half an interval lit leaves the other half dark, so steady activity blinks: with 200 ms, 100
    // on and 100 off.
    if (state.lit) state.flashEnd = now + rule.interval / 2;
    // A failed read keeps the old count for the next comparison.
    if (count) state.count = count;
  }
  state.read = true;
  state.nextRead = now + rule.interval;
}

LedKeeper::Clock::time_point LedKeeper::step(Clock::time_point now) {
  if (!FEpochSet) {
    FEpoch = now;
    FEpochSet = true;
  }
  // Only an upper bound, which the rules below pull nearer.
  Clock::time_point next = now + 1h;
  unsigned leds = 0;
  for (Rule& state : FRules) {
    const LedRule& rule = state.rule;
    bool lit = false;
    switch (rule.source) {
      case Source::Heartbeat:
      case Source::Timer: {
        // A timer's on and off must not both be zero, since the remainder below divides by their
        // sum.
        const Clock::duration period = rule.source == Source::Timer
                                           ? Clock::duration(rule.on + rule.off)
                                           : Clock::duration(kBeat);
        // With 300 ms on and 700 off, 2400 ms after the epoch gives phase 400: dark, and the next
        // edge is the period's end, 600 ms away.
        const Clock::duration phase = (now - FEpoch) % period;
        const Clock::time_point start = now - phase;
        std::vector<Clock::duration> edges;
        if (rule.source == Source::Timer) {
          lit = phase < rule.on;
          edges = {rule.on, period};
        } else {
          lit = phase < kFlash || (phase >= kSecondFlash && phase < kSecondFlash + kFlash);
          edges = {kFlash, kSecondFlash, kSecondFlash + kFlash, period};
        }
        // The edges rise and the last is the period, always beyond phase, so one is always found.
        for (const Clock::duration edge : edges)
          if (edge > phase) {
            next = std::min(next, start + edge);
            break;
          }
        break;
      }
      default:
        if (!state.read || now >= state.nextRead) look(state, now);
        next = std::min(next, state.nextRead);
        if (rule.source == Source::Disk || rule.source == Source::Network) {
          lit = state.lit && now < state.flashEnd;
          // The flash ends before the next reading, so the step has to come back earlier to darken
          // the LED.
          if (lit) next = std::min(next, state.flashEnd);
        } else {
          lit = state.lit;
        }
    }
    if (lit) leds |= 1u << (rule.led - 1);
  }
  // FShown is empty at first, so the first step reports even when every LED is dark.
  if (!FShown || *FShown != leds) {
    FShown = leds;
    if (FShow) FShow(FMask, leds);
  }
  return next;
}

}  // namespace service
