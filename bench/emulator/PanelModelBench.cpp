// CPU time of the panel model per report taken in, as a host that keeps a model per program
// feeds them (32 models in turn, each with its own picture):
//   FullRefresh       the full refresh of a picture that changes every byte (208 reports), the
//                     glass kept column byte by column byte
//   ChangedBytes      the transfer of the bytes in which one picture differs from the last (the
//                     menu-like pictures of a program that redraws a few cells)
//   StartLine5        the full refresh at a start line that is no multiple of 8, where every data
//                     byte touches two of the glass's bytes
//   Malformed         reports the model refuses, as a program that floods with bad frames sends
//   VirtualPanel      the full refresh into the lock-guarded virtual panel (one model), for the
//                     cost of its lock and copy
// Counters: reports per iteration and their rate.

#include "emulator/PanelModel.h"
#include "emulator/VirtualPanel.h"
#include "protocol/FrameTransfer.h"
#include "protocol/Reports.h"

#include "bench/support/BusyPicture.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using protocol::PageFrame;
using protocol::Report;

constexpr std::size_t kModels = 32;

class Collected final : public protocol::ReportSink {
 public:
  void send(const Report& report) override { reports.push_back(report); }
  std::vector<Report> reports;
};

// Four 25x25 squares, one of them filled: the cell at Selected.
PageFrame Cells(int selected) {
  PageFrame frame{};
  for (int cell = 0; cell < 4; ++cell)
    for (int x = 25 * cell; x < 25 * cell + 25; ++x)
      for (int y = 0; y < 25; ++y)
        if (cell == selected || x == 25 * cell || y == 0 || y == 24)
          frame[static_cast<std::size_t>(y / 8 * 128 + x)] |= static_cast<std::uint8_t>(1 << y % 8);
  return frame;
}

std::vector<Report> AttachReports(int startLine) {
  return {protocol::rc5ModeReport(true), protocol::iicModeReport(true),
          protocol::lcdModeReport(true), protocol::expanderWriteReport(0xFF),
          protocol::lcdWriteReport(
              false, std::array<std::uint8_t, 2>{
                         protocol::kDisplayOn,
                         static_cast<std::uint8_t>(protocol::kSetStartLine + startLine)})};
}

std::vector<Report> FullRefresh(const PageFrame& frame, int startLine) {
  Collected sink;
  std::uint8_t expander = 0xFF;
  protocol::transferAll(frame, expander, sink);
  // The transfer's address commands set start line 0; keep the one asked for.
  if (startLine != 0)
    for (Report& report : sink.reports)
      if (report[0] == protocol::kReportLcdWrite && report[1] == 3)
        report[2] = static_cast<std::uint8_t>(protocol::kSetStartLine + startLine);
  return sink.reports;
}

void Feed(benchmark::State& state, const std::vector<std::vector<Report>>& rounds, int startLine) {
  auto models = std::make_unique<std::array<emulator::PanelModel, kModels>>();
  for (emulator::PanelModel& model : *models)
    for (const Report& report : AttachReports(startLine)) model.feed(report);
  std::size_t reports = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    const std::vector<Report>& sent = rounds[round++ % rounds.size()];
    for (emulator::PanelModel& model : *models)
      for (const Report& report : sent) benchmark::DoNotOptimize(model.feed(report));
    reports += sent.size() * kModels;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(reports));
  state.counters["reports"] =
      benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kAvgIterations);
}

void BM_FullRefresh(benchmark::State& state) {
  Feed(state, {FullRefresh(bench::BusyPicture(0), 0), FullRefresh(bench::BusyPicture(1), 0)}, 0);
}
BENCHMARK(BM_FullRefresh);

void BM_ChangedBytes(benchmark::State& state) {
  std::vector<std::vector<Report>> rounds;
  for (int cell = 0; cell < 4; ++cell) {
    Collected sink;
    std::uint8_t expander = 0xFF;
    protocol::transferChanges(Cells((cell + 1) % 4), Cells(cell), expander, sink);
    rounds.push_back(sink.reports);
  }
  Feed(state, rounds, 0);
}
BENCHMARK(BM_ChangedBytes);

void BM_StartLine5(benchmark::State& state) {
  Feed(state, {FullRefresh(bench::BusyPicture(0), 5), FullRefresh(bench::BusyPicture(1), 5)}, 5);
}
BENCHMARK(BM_StartLine5);

void BM_Malformed(benchmark::State& state) {
  std::vector<Report> flood;
  for (int i = 0; i < 52; ++i) {
    flood.push_back({0x7E, static_cast<std::uint8_t>(i)});     // no such report
    flood.push_back({protocol::kReportLcdWrite, 0x87});        // seven bytes do not fit
    flood.push_back({protocol::kReportIicWrite, 0xC2, 0x72});  // no device at that address
    flood.push_back({protocol::kReportLcdWrite, 0x01, 0x00});  // no instruction of the chip
  }
  Feed(state, {flood}, 0);
}
BENCHMARK(BM_Malformed);

void BM_VirtualPanel(benchmark::State& state) {
  emulator::VirtualPanel panel;
  for (const Report& report : AttachReports(0)) panel.feed(report);
  const std::vector<std::vector<Report>> rounds = {FullRefresh(bench::BusyPicture(0), 0),
                                                   FullRefresh(bench::BusyPicture(1), 0)};
  std::size_t reports = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    const std::vector<Report>& sent = rounds[round++ % rounds.size()];
    for (const Report& report : sent) panel.feed(report);
    reports += sent.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(reports));
  state.counters["reports"] =
      benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VirtualPanel);

}  // namespace

BENCHMARK_MAIN();
