// A frame written through the C interface (velquon_write_frame) against the same frame through the
// frame transfer alone (protocol::transferChanges into a connection), both to a socket panel of
// this process whose server thread takes the reports and counts them:
//   Clock   a clock's seconds change: two digits, a few dozen column bytes
//   Every   every column byte changes (a picture and its negative in turn)
// The C interface does what a program needs besides the transfer: it takes the frame in rows (as
// image libraries give it), turns it into the glass's layout and keeps the session's shadow under
// its lock. The same in-process, on the cheapest connection there is (a virtual interface that
// takes the reports and drops them), the core's session against the transfer into such a
// connection, shows that part's own cost without the socket's.
// The process keeps to one processor: the socket panel's server thread then runs between the
// writer's reports on the same one, and a frame's time is the work of both sides, not how soon
// another processor wakes up for the server (which varies by a fifth between runs on a shared
// machine, more than the difference measured here).

#include "backends/socket/SocketHidBackend.h"
#include "backends/virtual/VirtualHidBackend.h"
#include "core/PanelSession.h"
#include "protocol/FrameTransfer.h"
#include "protocol/PageFrame.h"
#include "server/SocketPanelServer.h"
#include "velquon/panel.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using RowBits = std::array<std::uint8_t, protocol::kRowBitsBytes>;

// Two pictures: a clock's seconds "41" and "42" (digits as blocks of 8x16 pixels), or a pattern
// and its negative.
std::array<RowBits, 2> Frames(bool every) {
  std::array<RowBits, 2> frames{};
  for (int n = 0; n < 2; ++n) {
    RowBits& rows = frames[static_cast<std::size_t>(n)];
    if (every) {
      for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>((i * 37 % 251) ^ (n ? 0xFF : 0x00));
      continue;
    }
    // "12:34:4x": fixed digits, the last one changes.
    for (int digit = 0; digit < 8; ++digit) {
      const int value = digit == 7 ? 1 + n : digit;
      for (int y = 20; y < 36; ++y)
        rows[static_cast<std::size_t>(y * 16 + 2 * digit)] =
            static_cast<std::uint8_t>((y * (value + 3)) | 0x81);
    }
  }
  return frames;
}

std::array<protocol::PageFrame, 2> PageFrames(bool every) {
  const std::array<RowBits, 2> rows = Frames(every);
  return {protocol::pageFrameFromRowBits(rows[0]), protocol::pageFrameFromRowBits(rows[1])};
}

// A socket panel of this process that counts what it is sent.
struct CountingPanel {
  std::shared_ptr<std::atomic<long>> reports = std::make_shared<std::atomic<long>>(0);
  hid::socketpanel::SocketPanelServer server;

  CountingPanel()
      : server(0x07C0, 0x1501, 8,
               {[counter = reports](const std::uint8_t*, std::size_t) { ++*counter; }, {}, {}}) {
    std::string error;
    if (!server.start(error)) throw std::runtime_error(error);
  }
};

// The panel directory of the benchmark's own, made before anything looks for panels.
const std::string& RuntimeDirectory() {
  static const std::string directory = [] {
    char name[] = "/tmp/vq-bench-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    setenv("XDG_RUNTIME_DIR", name, 1);
    return std::string(name);
  }();
  return directory;
}

void ThroughTheCInterface(benchmark::State& state, bool every) {
  RuntimeDirectory();
  CountingPanel panel;
  velquon_panel* handle = velquon_open(panel.server.socketPath().c_str());
  if (!handle) {
    state.SkipWithError(velquon_error(nullptr));
    return;
  }
  const std::array<RowBits, 2> frames = Frames(every);
  velquon_write_frame(handle, frames[1].data(), frames[1].size());
  const long before = *panel.reports;
  std::size_t n = 0;
  for (auto _ : state) {
    const RowBits& frame = frames[n++ & 1];
    velquon_write_frame(handle, frame.data(), frame.size());
  }
  state.counters["reports"] = benchmark::Counter(static_cast<double>(*panel.reports - before),
                                                 benchmark::Counter::kAvgIterations);
  velquon_close(handle);
}

// Hands the reports to a connection, as a program using the transfer directly would.
class ConnectionSink final : public protocol::ReportSink {
 public:
  explicit ConnectionSink(hid::Connection& connection) : FConnection(connection) {}
  void send(const protocol::Report& report) override {
    FConnection.write(report.data(), report.size());
  }

 private:
  hid::Connection& FConnection;
};

// Sends the two frames in turn, each time only what changed since the other one.
void TransferAlternating(benchmark::State& state, const std::array<protocol::PageFrame, 2>& frames,
                         protocol::PageFrame& shadow, std::uint8_t& expander,
                         ConnectionSink& sink) {
  std::size_t n = 0;
  for (auto _ : state) {
    const protocol::PageFrame& frame = frames[n++ & 1];
    protocol::transferChanges(frame, shadow, expander, sink);
    shadow = frame;
  }
}

void ThroughTheTransferAlone(benchmark::State& state, bool every) {
  RuntimeDirectory();
  CountingPanel panel;
  hid::SocketHidBackend backend;
  std::unique_ptr<hid::Connection> connection;
  std::string error = "the panel is not listed";
  for (const hid::InterfaceInfo& info : backend.enumerate())
    if (info.path == panel.server.socketPath()) connection = backend.open(info, error);
  if (!connection) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::array<protocol::PageFrame, 2> frames = PageFrames(every);
  ConnectionSink sink(*connection);
  std::uint8_t expander = 0xCF;
  protocol::PageFrame shadow = frames[1];
  protocol::transferAll(shadow, expander, sink);
  const long before = *panel.reports;
  TransferAlternating(state, frames, shadow, expander, sink);
  state.counters["reports"] = benchmark::Counter(static_cast<double>(*panel.reports - before),
                                                 benchmark::Counter::kAvgIterations);
}

// In-process: the core's session on a virtual interface that drops the reports, and the transfer
// into a connection to another such interface.
void CoreInProcess(benchmark::State& state, bool every) {
  auto backend = std::make_shared<hid::VirtualHidBackend>();
  backend->plug(0x07C0, 0x1501, 8);
  core::PanelSession session(backend, {});
  std::string error;
  if (!session.open(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::array<RowBits, 2> frames = Frames(every);
  std::size_t n = 0;
  for (auto _ : state) session.show(protocol::pageFrameFromRowBits(frames[n++ & 1]));
}

void TransferInProcess(benchmark::State& state, bool every) {
  hid::VirtualHidBackend backend;
  const auto device = backend.plug(0x07C0, 0x1501, 8);
  std::string error;
  const std::unique_ptr<hid::Connection> connection = backend.open(device->info(), error);
  const std::array<protocol::PageFrame, 2> frames = PageFrames(every);
  ConnectionSink sink(*connection);
  std::uint8_t expander = 0xCF;
  protocol::PageFrame shadow = frames[1];
  TransferAlternating(state, frames, shadow, expander, sink);
}

// What the C interface adds to each frame first: the rows turned into the glass's layout.
void RowsToGlassLayout(benchmark::State& state) {
  const std::array<RowBits, 2> frames = Frames(true);
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(protocol::pageFrameFromRowBits(frames[n++ & 1]));
}

BENCHMARK(RowsToGlassLayout);
BENCHMARK_CAPTURE(ThroughTheCInterface, Clock, false);
BENCHMARK_CAPTURE(ThroughTheTransferAlone, Clock, false);
BENCHMARK_CAPTURE(ThroughTheCInterface, Every, true);
BENCHMARK_CAPTURE(ThroughTheTransferAlone, Every, true);
BENCHMARK_CAPTURE(CoreInProcess, Clock, false);
BENCHMARK_CAPTURE(TransferInProcess, Clock, false);
BENCHMARK_CAPTURE(CoreInProcess, Every, true);
BENCHMARK_CAPTURE(TransferInProcess, Every, true);

// Keeps the process (and every thread it starts) to the processor it runs on.
void KeepToOneProcessor() {
  const int processor = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  if (processor >= 0) CPU_SET(processor, &one);
  if (processor < 0 || sched_setaffinity(0, sizeof one, &one) != 0)
    std::perror("keeping to one processor");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KeepToOneProcessor();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
