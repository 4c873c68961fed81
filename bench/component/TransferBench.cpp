// CPU time of one frame write to TVelquon with a panel attached, and the reports it produces:
//   EqualFrame     a frame equal to the shadow (nothing to send)
//   MenuCellMoves  the menu's selection moves one cell: two 25x25 squares and the caption line
//   EveryByte      every column byte changes (black <-> white): more work than a full refresh,
//                  which sends the same data bytes without comparing and with fewer address
//                  commands
// Reports go to a virtual panel interface that only counts them.

#include "backends/virtual/VirtualHidBackend.h"
#include "component/Velquon.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

struct Rig {
  std::shared_ptr<hid::VirtualHidBackend> backend = std::make_shared<hid::VirtualHidBackend>();
  std::shared_ptr<std::atomic<long>> reports = std::make_shared<std::atomic<long>>(0);
  std::unique_ptr<TVelquon> panel;

  Rig() {
    hid::setDefaultBackend(backend);
    auto device = backend->plug(0x07C0, 0x1501, 8);
    device->setOutputSink([counter = reports](const quint8*, std::size_t) { ++*counter; });
    panel = std::make_unique<TVelquon>(nullptr);
  }
  ~Rig() {
    panel.reset();
    hid::setDefaultBackend(nullptr);
  }
};

QImage White() {
  QImage frame(128, 64, QImage::Format_RGB32);
  frame.fill(Qt::white);
  return frame;
}

// The menu screen with cell `selected` (0..7) inverted and a caption line.
QImage Menu(int selected, const char* caption) {
  QImage frame = White();
  QPainter painter(&frame);
  painter.fillRect(0, 50, 128, 1, Qt::black);
  for (int cell = 0; cell < 8; ++cell) {
    const int x = 25 * (cell % 4), y = 25 * (cell / 4);
    painter.setPen(Qt::black);
    painter.drawEllipse(x + 3, y + 3, 17, 17);
    if (cell == selected) painter.fillRect(x, y, 25, 25, QColor(0, 0, 0));
  }
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.drawText(0, 61, caption);
  return frame;
}

void Report(benchmark::State& state, Rig& rig, long before) {
  state.counters["reports"] = benchmark::Counter(static_cast<double>(*rig.reports - before) /
                                                 static_cast<double>(state.iterations()));
}

void EqualFrame(benchmark::State& state) {
  Rig rig;
  const QImage frame = Menu(0, "Winamp");
  rig.panel->SetBitmap(frame);
  const long before = *rig.reports;
  for (auto _ : state) rig.panel->SetBitmap(frame);
  Report(state, rig, before);
}

// Writes the two frames in turn, the second one being on the panel at the start.
void Alternate(benchmark::State& state, const QImage& first, const QImage& second) {
  Rig rig;
  rig.panel->SetBitmap(second);
  const long before = *rig.reports;
  const QImage* frames[2] = {&first, &second};
  int next = 0;
  for (auto _ : state) {
    rig.panel->SetBitmap(*frames[next]);
    next ^= 1;
  }
  Report(state, rig, before);
}

void MenuCellMoves(benchmark::State& state) {
  Alternate(state, Menu(1, "Media Player Classic"), Menu(2, "Media Player"));
}

void EveryByte(benchmark::State& state) {
  QImage black = White();
  black.fill(Qt::black);
  Alternate(state, black, White());
}

BENCHMARK(EqualFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(MenuCellMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryByte)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
