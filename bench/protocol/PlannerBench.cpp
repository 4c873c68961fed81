// CPU time of planning one change of the glass with the report planner, against the transfer the
// component keeps (every run addressed), for the same changes, and the reports each sends:
//   Clock    two 12x24 digits of a seconds clock change
//   Sprite   a 16x16 sprite moves two pixels to the right
//   Scroll   a terminal of text scrolls by one line (every page takes the one below it)
//   Invert   every byte of a busy picture inverts
// "per_report" is the CPU time per report sent: the wire takes about a millisecond a report.
// Reports go to a sink that only counts them.

#include "protocol/FrameTransfer.h"
#include "protocol/ReportPlanner.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

using protocol::PageFrame;

struct Counting final : protocol::ReportSink {
  void send(const protocol::Report&) override { ++count; }
  long count = 0;
};

PageFrame Text(std::mt19937& random) {
  // Rows of 6-column glyphs with a blank column between them, like a terminal's.
  PageFrame frame{};
  for (int page = 0; page < 8; ++page)
    for (int column = 0; column < 126; ++column)
      if (column % 6 != 5)
        frame[static_cast<std::size_t>(page * 128 + column)] =
            static_cast<std::uint8_t>(random() & 0x7F);
  return frame;
}

void Box(PageFrame& frame, int x, int y, int width, int height, std::mt19937& random) {
  for (int column = x; column < x + width; ++column)
    for (int row = y; row < y + height; ++row) {
      const std::size_t i = static_cast<std::size_t>(row / 8 * 128 + column);
      const auto bit = static_cast<std::uint8_t>(1 << (row % 8));
      if (random() & 1)
        frame[i] = static_cast<std::uint8_t>(frame[i] | bit);
      else
        frame[i] = static_cast<std::uint8_t>(frame[i] & ~bit);
    }
}

struct Change {
  PageFrame shadow, frame;
};

Change Make(int kind) {
  std::mt19937 random(static_cast<unsigned>(kind) + 1);
  Change change;
  switch (kind) {
    case 0: {  // clock
      change.shadow = PageFrame{};
      for (int digit = 0; digit < 6; ++digit)
        Box(change.shadow, 10 + 18 * digit, 20, 12, 24, random);
      change.frame = change.shadow;
      Box(change.frame, 10 + 18 * 4, 20, 12, 24, random);
      Box(change.frame, 10 + 18 * 5, 20, 12, 24, random);
      break;
    }
    case 1: {  // sprite
      change.shadow = PageFrame{};
      std::mt19937 same(99);
      Box(change.shadow, 40, 21, 16, 16, same);
      std::mt19937 again(99);
      change.frame = PageFrame{};
      Box(change.frame, 42, 21, 16, 16, again);
      break;
    }
    case 2: {  // scroll
      change.shadow = Text(random);
      change.frame = PageFrame{};
      for (std::size_t i = 0; i + 128 < change.frame.size(); ++i)
        change.frame[i] = change.shadow[i + 128];
      break;
    }
    default: {  // invert
      change.shadow = Text(random);
      for (std::size_t i = 0; i < change.frame.size(); ++i)
        change.frame[i] = static_cast<std::uint8_t>(~change.shadow[i]);
      break;
    }
  }
  return change;
}

void Report(benchmark::State& state, long reports) {
  state.counters["reports"] = static_cast<double>(reports);
  state.counters["per_report"] = benchmark::Counter(
      static_cast<double>(reports),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Planner(benchmark::State& state) {
  const Change change = Make(static_cast<int>(state.range(0)));
  long reports = 0;
  for (auto _ : state) {
    Counting sink;
    std::uint8_t expander = protocol::withHalfSelected(protocol::kExpanderAtCreation, 0);
    protocol::GlassAddresses addresses{};
    protocol::planChanges(change.frame, change.shadow, expander, addresses, sink);
    benchmark::DoNotOptimize(sink.count);
    reports = sink.count;
  }
  Report(state, reports);
}

void BM_Today(benchmark::State& state) {
  const Change change = Make(static_cast<int>(state.range(0)));
  long reports = 0;
  for (auto _ : state) {
    Counting sink;
    std::uint8_t expander = protocol::withHalfSelected(protocol::kExpanderAtCreation, 0);
    protocol::transferChanges(change.frame, change.shadow, expander, sink);
    benchmark::DoNotOptimize(sink.count);
    reports = sink.count;
  }
  Report(state, reports);
}

void Changes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"change"});
  for (int kind = 0; kind < 4; ++kind) b->Arg(kind);
}

BENCHMARK(BM_Planner)->Apply(Changes);
BENCHMARK(BM_Today)->Apply(Changes);

}  // namespace

BENCHMARK_MAIN();
