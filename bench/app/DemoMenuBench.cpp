// Time of one remote-control key in the demo window, from the key's report handed to the panel
// component to the last report of the resulting frame written to the panel, for a key that moves
// the selection within the shown rows and for one that scrolls the grid.
//
// Two ways in:
// - Handler: the component's OnIrCommand handler called as the component calls it for a decoded
//   report (IRCommand: caption, LED 4 button, menu drawing with its processing of pending events,
//   frame transfer). No thread hand-off, so the CPU time is the window's and the component's work.
// - Reader: the RC5 input report queued on the virtual interface and carried by the controller's
//   reader thread and its hand-over to this thread, as a real panel's report is: adds the decoding,
//   the LED 4 write and the thread wake-ups; measured in wall-clock time.
//
// The panel is a virtual interface whose output sink only counts reports, so that what is timed is
// the program's work rather than a panel model's.
#include "app/Unit1.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "emulator/VirtualPanel.h"
#include "hid/HidTrace.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

// Counts input reports handed to the component (see the window's tests: once the event loop has
// returned after the count went up, the hand-over and all it caused have returned).
class InputCounter : public hid::TraceListener {
 public:
  void outputReport(const TJvHidDevice&, const quint8*, std::size_t, bool) override {}
  void inputReport(const TJvHidDevice&, const quint8*, std::size_t) override { ++Count; }
  quint64 Count = 0;
};

class Rig {
 public:
  Rig() {
    FBackend = std::make_shared<hid::VirtualHidBackend>();
    hid::setDefaultBackend(FBackend);
    hid::setTraceListener(&FInputs);
    FDevice = FBackend->plug(0x07C0, 0x1501, 8);
    FDevice->setOutputSink([this](const quint8*, std::size_t) { ++Reports; });
    Window = std::make_unique<TForm1>();
    Window->show();
    for (int pass = 0; pass < 1000 && !Window->windowHandle()->isExposed(); ++pass)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!Window->windowHandle()->isExposed() || !LcdPanel)
      throw std::runtime_error("the window did not come up");
    FHandler = LcdPanel->OnIrCommand();
  }
  ~Rig() {
    Window.reset();
    hid::setTraceListener(nullptr);
    hid::setDefaultBackend(nullptr);
  }

  // One key through the component's handler.
  void Handler(int key) {
    FToggle = !FToggle;
    FHandler(0, static_cast<quint8>(key), FToggle);
  }

  // One key as the panel's input report, through the reader thread and the hand-over.
  void Reader(int key) {
    FToggle = !FToggle;
    const auto report = emulator::rc5InputReport(0, key, FToggle);
    const quint64 before = FInputs.Count;
    FDevice->sendInput({report.begin(), report.end()});
    while (FInputs.Count == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

  quint64 Reports = 0;
  std::unique_ptr<TForm1> Window;

 private:
  std::shared_ptr<hid::VirtualHidBackend> FBackend;
  std::shared_ptr<hid::VirtualHidBackend::Device> FDevice;
  InputCounter FInputs;
  TIREvent FHandler;
  bool FToggle = false;
};

enum class Path { Handler, Reader };

void Press(Rig& rig, Path path, int key) {
  if (path == Path::Handler)
    rig.Handler(key);
  else
    rig.Reader(key);
}

// Next and previous between entries 0 and 1: two cells and the caption change.
void BM_KeyWithinRows(benchmark::State& state, Path path) {
  Rig rig;
  quint64 reports = 0;
  int n = 0;
  for (auto _ : state) {
    const quint64 before = rig.Reports;
    Press(rig, path, n++ % 2 == 0 ? 23 : 22);
    reports += rig.Reports - before;
  }
  state.counters["reports"] = benchmark::Counter(static_cast<double>(reports) / n);
}

// Keys that scroll the grid by a row, down and up by turns. From entry 8 with entries 4..11
// shown: down to 12 scrolls to 8..15; up to 8 doesn't scroll (untimed); up to 4 scrolls back
// to 4..11; down to 8 doesn't scroll (untimed).
void BM_KeyScrolling(benchmark::State& state, Path path) {
  Rig rig;
  Press(rig, path, 21);
  Press(rig, path, 21);
  quint64 reports = 0;
  int n = 0;
  for (auto _ : state) {
    const bool down = n++ % 2 == 0;
    const quint64 before = rig.Reports;
    Press(rig, path, down ? 21 : 20);
    reports += rig.Reports - before;
    state.PauseTiming();
    Press(rig, path, down ? 20 : 21);
    state.ResumeTiming();
  }
  state.counters["reports"] = benchmark::Counter(static_cast<double>(reports) / n);
}

BENCHMARK_CAPTURE(BM_KeyWithinRows, Handler, Path::Handler)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyScrolling, Handler, Path::Handler)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyWithinRows, Reader, Path::Reader)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyScrolling, Reader, Path::Reader)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
