// The LED rules' cost: one minute of four rules (disk activity of all disks, the loopback
// interface's traffic, the CPU load, a file), looked at at the times the rules ask for, on this
// machine's own /proc and /sys. The CPU time per iteration is the rules' CPU per minute (the
// thread's sleeps between looks cost none); the counters say how many reads and looks it took.

#include "service/leds/LedKeeper.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using service::LedRule;

void FourRulesForAMinute(benchmark::State& state) {
  const std::string flag = "/tmp/velquon-led-rules-bench-flag";
  std::ofstream(flag) << "1\n";
  std::vector<LedRule> rules(4);
  rules[0].led = 1;
  rules[0].source = LedRule::Source::Disk;
  rules[0].interval = 100ms;
  rules[1].led = 2;
  rules[1].source = LedRule::Source::Network;
  rules[1].interface = "lo";
  rules[1].interval = 100ms;
  rules[2].led = 3;
  rules[2].source = LedRule::Source::Cpu;
  rules[2].interval = 1000ms;
  rules[3].led = 5;
  rules[3].source = LedRule::Source::File;
  rules[3].path = flag;
  rules[3].interval = 250ms;
  std::uint64_t reads = 0, looks = 0;
  for (auto _ : state) {
    service::LedKeeper keeper(rules, "/", [](unsigned, unsigned) {});
    auto now = service::LedKeeper::Clock::time_point{};
    const auto end = now + 60s;
    while (now < end) {
      now = keeper.step(now);
      ++looks;
    }
    reads += keeper.reads();
  }
  state.counters["reads_per_minute"] =
      benchmark::Counter(static_cast<double>(reads) / static_cast<double>(state.iterations()));
  state.counters["looks_per_minute"] =
      benchmark::Counter(static_cast<double>(looks) / static_cast<double>(state.iterations()));
}
BENCHMARK(FourRulesForAMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
