// The panel service with programs on its socket panel, in one process: the service on an
// in-process panel whose reports go nowhere, the programs speaking the socket protocol.
//   ShownFrames/0    one program draws pictures that change every byte, each marked, and waits
//                    for each to reach the panel: per iteration one picture
//   ShownFrames/31   the same while 31 other programs draw as fast as they can (hidden screens)
// Counters: the program's reports per picture, the panel's pictures per second (of the shown
// program), and the service's CPU per report taken in (the process's CPU time less that of the
// programs' threads, over every report the service took in).

#include "backends/virtual/VirtualHidBackend.h"
#include "protocol/FrameTransfer.h"
#include "protocol/Reports.h"
#include "protocol/SessionSequences.h"
#include "service/AccessPolicy.h"
#include "service/ScreenService.h"
#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"

#include "bench/support/BusyPicture.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace sp = hid::socketpanel;
using protocol::PageFrame;

class Collected final : public protocol::ReportSink {
 public:
  void send(const protocol::Report& report) override {
    const auto frame = sp::encodeFrame(sp::FrameKind::Report, report.data(), report.size());
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    ++count;
  }
  std::vector<std::uint8_t> bytes;
  std::size_t count = 0;
};

double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int connectProgram(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  const auto hello = sp::encodeHello(sp::Purpose::Use);
  if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0) return -1;
  return fd;
}

void ShownFrames(benchmark::State& state) {
  char base[] = "/tmp/vq-screens-bench-XXXXXX";
  if (!::mkdtemp(base)) return state.SkipWithError("no directory");
  ::chmod(base, 0755);
  auto usb = std::make_shared<hid::VirtualHidBackend>();
  auto device = usb->plug(0x07C0, 0x1501, 8, 1, {}, [](const std::uint8_t*, std::size_t) {});
  service::ScreenService::Options options;
  options.directory = base;
  options.sharing = {service::groupAdmission(::getegid(), "bench"), 1};
  auto screens = std::make_unique<service::ScreenService>(usb, std::move(options));
  std::string error;
  if (!screens->start(error)) return state.SkipWithError(error.c_str());
  while (screens->socketPath().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string path = screens->socketPath();

  // The shown program comes first; its pictures, made beforehand.
  sp::FrameChannel shown(connectProgram(path));
  sp::Frame greeting;
  shown.receive(greeting, 5000);
  shown.receive(greeting, 5000);
  std::vector<std::vector<std::uint8_t>> pictures;
  std::size_t reportsPerPicture = 0;
  {
    std::uint8_t expander = 0xFF;
    PageFrame last{};
    Collected attach;
    protocol::runSequence(protocol::panelKind(0x1501)->attach, expander, &last, attach);
    const auto end = sp::encodeFrameEnd();
    attach.bytes.insert(attach.bytes.end(), end.begin(), end.end());
    shown.send(attach.bytes, 5000);
    for (int seed = 0; seed < 16; ++seed) {
      Collected next;
      const PageFrame picture = bench::BusyPicture(seed);
      protocol::transferChanges(picture, last, expander, next);
      last = picture;
      next.bytes.insert(next.bytes.end(), end.begin(), end.end());
      reportsPerPicture = next.count;
      pictures.push_back(std::move(next.bytes));
    }
  }
  // The others, drawing as fast as they can.
  std::atomic<bool> drawing{true};
  std::atomic<std::uint64_t> othersSent{0};
  std::vector<std::thread> others;
  std::atomic<double> othersCpu{0};
  for (long i = 0; i < state.range(0); ++i)
    others.emplace_back([&, i] {
      const int fd = connectProgram(path);
      const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      std::size_t at = static_cast<std::size_t>(i);
      while (drawing) {
        const auto& bytes = pictures[at++ % pictures.size()];
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) break;
        othersSent += reportsPerPicture;
      }
      othersCpu = othersCpu + (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start);
      ::close(fd);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double mineStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const std::uint64_t othersBefore = othersSent;
  std::uint64_t shownReports = 0;
  std::size_t at = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::uint64_t written = screens->picturesWritten();
    shown.send(pictures[at++ % pictures.size()], 5000);
    shownReports += reportsPerPicture;
    while (screens->picturesWritten() == written) std::this_thread::yield();
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double mine = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mineStart;
  const std::uint64_t othersReports = othersSent - othersBefore;
  drawing = false;
  for (std::thread& other : others) other.join();
  const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double serviceCpu = process - mine - othersCpu;
  state.counters["reports_per_picture"] = static_cast<double>(reportsPerPicture);
  state.counters["shown_pictures_per_s"] = static_cast<double>(state.iterations()) / wall;
  state.counters["service_us_per_report"] =
      serviceCpu * 1e6 / static_cast<double>(shownReports + othersReports);
  screens.reset();
  std::filesystem::remove_all(base);
}

BENCHMARK(ShownFrames)->Arg(0)->Arg(31)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
