// CPU time of one LCDd frame on the LCDd module, with a panel attached, and the reports it sends:
//   UnchangedScreen  LCDd redraws the same eight lines of text and flushes: nothing to send
//   OneLineChanged   one of the eight lines changes from frame to frame, all its 21 characters
// A frame is what LCDd does eight times a second: clear, the widgets (here eight strings), flush.
// Flush is measured alone as well. Reports go to a virtual panel interface that only counts them.

#include "backends/virtual/VirtualHidBackend.h"
#include "lcdd/PanelLink.h"
#include "lcdd/ScreenRenderer.h"
#include "lcdd/Settings.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Rig {
  std::shared_ptr<hid::VirtualHidBackend> backend = std::make_shared<hid::VirtualHidBackend>();
  std::shared_ptr<std::atomic<long>> reports = std::make_shared<std::atomic<long>>(0);
  lcdd::Settings settings;
  lcdd::ScreenRenderer renderer{settings.cell};
  lcdd::PanelLink link{settings, [this] { return backend; }, [](int, const std::string&) {}};

  Rig() {
    auto device = backend->plug(0x07C0, 0x1501, 8);
    device->setOutputSink([counter = reports](const std::uint8_t*, std::size_t) { ++*counter; });
    draw(kLines[0]);
    link.show(renderer.frame(), 0);  // attaches the panel and sends the whole frame
  }

  static constexpr const char* kLines[] = {"up 3 days 12:00:00 h", "17 users  load 2.31 ",
                                           "UP 4 DAYS 08:59:59 M"};

  void draw(const char* line) {
    renderer.clear();
    renderer.text(1, 1, "## SYSTEM UPTIME ####");
    renderer.text(1, 2, "       velquon       ");
    renderer.text(1, 3, line);
    renderer.text(1, 4, "Linux 6.1.0-13-amd64");
    renderer.text(1, 5, "Load 0.42 0.37 0.30");
    renderer.text(1, 6, "Mem 1234M/7890M");
    renderer.text(1, 7, "Disk /  42%");
    renderer.text(1, 8, "Net 12k/s 3k/s");
  }
};

void Frame(benchmark::State& state, bool changing) {
  Rig rig;
  const long before = *rig.reports;
  long frames = 0;
  for (auto _ : state) {
    rig.draw(Rig::kLines[changing ? 1 + (frames & 1) : 0]);
    rig.link.show(rig.renderer.frame(), 0);
    ++frames;
  }
  state.counters["reports/frame"] =
      benchmark::Counter(static_cast<double>(*rig.reports - before) / static_cast<double>(frames));
}

void Flush(benchmark::State& state, bool changing) {
  Rig rig;
  lcdd::PixelFrame shown[2];
  for (int i = 0; i < 2; ++i) {
    rig.draw(Rig::kLines[changing ? 1 + i : 0]);
    shown[i] = rig.renderer.frame();
  }
  const long before = *rig.reports;
  long frames = 0;
  for (auto _ : state) {
    rig.link.show(shown[frames & 1], 0);
    ++frames;
  }
  state.counters["reports/flush"] =
      benchmark::Counter(static_cast<double>(*rig.reports - before) / static_cast<double>(frames));
}

void BM_LcddFrame_UnchangedScreen(benchmark::State& state) {
  Frame(state, false);
}
void BM_LcddFrame_OneLineChanged(benchmark::State& state) {
  Frame(state, true);
}
void BM_LcddFlush_UnchangedScreen(benchmark::State& state) {
  Flush(state, false);
}
void BM_LcddFlush_OneLineChanged(benchmark::State& state) {
  Flush(state, true);
}

BENCHMARK(BM_LcddFrame_UnchangedScreen);
BENCHMARK(BM_LcddFrame_OneLineChanged);
BENCHMARK(BM_LcddFlush_UnchangedScreen);
BENCHMARK(BM_LcddFlush_OneLineChanged);

}  // namespace

BENCHMARK_MAIN();
