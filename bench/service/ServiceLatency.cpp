// A program's frame to the panel on the panel directly against the same through the panel
// service, in one run: how long a picture written with velquon_write_frame() takes until the
// panel's glass shows it whole, and how many reports the panel took in for it.
//
// Two socket panels of this process, each feeding a panel model (the glass as the reports make
// it): the program holds the first directly, velquon-share (started from this build with
// --panel-socket) holds the second and offers it as the shared panel, where the same program has
// a second handle. A frame's time runs from the call of velquon_write_frame() until the report
// after which the panel's glass equals the picture, taken on the panel's thread. The two ways
// take turns frame by frame (direct, shared, shared, direct, ...), so that whatever else the
// machine does falls on both alike; the ratio is of the two in this run.
//
// Cases: a clock's seconds (two digits change: a few dozen column bytes) and a picture whose
// every column byte changes.
//
//   service_latency [FRAMES]   (default 1000 of each way and case; scripts/bench runs it)

#include "emulator/PanelModel.h"
#include "protocol/PageFrame.h"
#include "server/SocketPanelServer.h"
#include "velquon/panel.h"

#include "bench/support/BusyPicture.h"

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using protocol::PageFrame;
using RowBits = std::array<std::uint8_t, protocol::kRowBitsBytes>;

constexpr auto kArrivalBound = std::chrono::seconds(30);

// A socket panel that keeps its glass and tells when it shows an awaited picture.
class WatchedPanel {
 public:
  WatchedPanel()
      : FServer(0x07C0, 0x1501, 8,
                {[this](const std::uint8_t* report, std::size_t length) { feed(report, length); },
                 {},
                 {}}) {}

  void start(const std::string& directory = {}) {
    std::string error;
    if (!FServer.start(error, directory)) throw std::runtime_error(error);
  }
  std::string socketPath() const { return FServer.socketPath(); }
  bool isConnected() const { return FServer.isConnected(); }

  // Arms the watch for Picture; then arrival() waits for it.
  void await(const PageFrame& picture) {
    std::lock_guard lock(FMutex);
    FAwaited = picture;
    FArrived.reset();
  }
  // When the glass came to show the awaited picture, and the reports taken in until then since
  // the power-up; throws where it does not come within kArrivalBound.
  std::pair<Clock::time_point, std::uint64_t> arrival() {
    std::unique_lock lock(FMutex);
    if (!FChanged.wait_for(lock, kArrivalBound, [&] { return FArrived.has_value(); }))
      throw std::runtime_error("the panel's glass did not come to show the picture written");
    return {*FArrived, FReportsAtArrival};
  }

 private:
  void feed(const std::uint8_t* report, std::size_t length) {
    std::lock_guard lock(FMutex);
    const auto changes = FModel.feed({report, length});
    if (changes.glass && FAwaited && FModel.glass() == *FAwaited) {
      FArrived = Clock::now();
      FReportsAtArrival = FModel.reportsTaken();
      FAwaited.reset();
      FChanged.notify_all();
    }
  }

  hid::socketpanel::SocketPanelServer FServer;
  std::mutex FMutex;
  std::condition_variable FChanged;
  emulator::PanelModel FModel;
  std::optional<PageFrame> FAwaited;
  std::optional<Clock::time_point> FArrived;
  std::uint64_t FReportsAtArrival = 0;
};

// A clock's "12:34:5x" in blocks of 8x16 pixels, the last digit Second % 10 and the one before it
// Second / 10 % 6: from one second to the next, one or two digits change.
PageFrame ClockPicture(int second) {
  RowBits rows{};
  for (int digit = 0; digit < 8; ++digit) {
    const int value = digit == 7 ? second % 10 : digit == 6 ? second / 10 % 6 : digit;
    for (int y = 20; y < 36; ++y)
      rows[static_cast<std::size_t>(y * 16 + 2 * digit)] =
          static_cast<std::uint8_t>((y * (value + 3)) | 0x81);
  }
  return protocol::pageFrameFromRowBits(rows);
}

struct Way {
  Way(const char* wayName, velquon_panel* wayHandle, WatchedPanel* wayPanel)
      : name(wayName), handle(wayHandle), panel(wayPanel) {}
  const char* name;
  velquon_panel* handle;
  WatchedPanel* panel;
  std::uint64_t reportsBefore = 0;  // at the previous frame's arrival
  std::vector<double> micros;
  std::vector<double> reports;
};

// Writes Picture through the way and waits until its panel shows it.
void Frame(Way& way, const PageFrame& picture, bool keep) {
  const RowBits rows = protocol::rowBitsFromPageFrame(picture);
  way.panel->await(picture);
  const Clock::time_point start = Clock::now();
  if (velquon_write_frame(way.handle, rows.data(), rows.size()) != 0)
    throw std::runtime_error(std::string(way.name) + ": " + velquon_error(way.handle));
  const auto [arrived, reports] = way.panel->arrival();
  if (keep) {
    way.micros.push_back(std::chrono::duration<double, std::micro>(arrived - start).count());
    way.reports.push_back(static_cast<double>(reports - way.reportsBefore));
  }
  way.reportsBefore = reports;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

std::string MakeDirectory(const std::string& pattern, mode_t mode) {
  std::string path = pattern + "-XXXXXX";
  if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make " + pattern);
  ::chmod(path.c_str(), mode);
  return path;
}

// The one socket in Directory; empty while there is none.
std::string SocketIn(const std::string& directory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (entry.is_socket() && entry.path().filename().string()[0] != '.')
      return entry.path().string();
  return {};
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits (kArrivalBound at most) until Done() holds.
template <typename Done>
void WaitUntil(Done done, const std::string& what) {
  const Clock::time_point deadline = Clock::now() + kArrivalBound;
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Run(int frames) {
  const std::string work = MakeDirectory("/tmp/vq-service-latency", 0700);
  const std::string runtime = work + "/run", held = work + "/held", shared = work + "/shared";
  ::mkdir(runtime.c_str(), 0700);
  ::mkdir(held.c_str(), 0700);
  ::mkdir(shared.c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("VELQUON_SHARED_DIR", shared.c_str(), 1);
  const std::string log = work + "/share.log";

  WatchedPanel direct, service;
  direct.start();
  service.start(held);
  const group* own = ::getgrgid(::getegid());
  if (!own) throw std::runtime_error("no name for this process's group");
  const pid_t share = ::fork();
  if (share == 0) {
    if (!std::freopen(log.c_str(), "w", stderr)) ::_exit(126);
    ::execl(VELQUON_SHARE_PROGRAM, VELQUON_SHARE_PROGRAM, "--panel-socket", held.c_str(),
            "--directory", shared.c_str(), "--group", own->gr_name, "--no-input-device",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 1;
  try {
    WaitUntil([&] { return service.isConnected() && !SocketIn(shared).empty(); },
              "velquon-share to hold its panel and offer it");
    Way ways[2] = {{"direct", velquon_open(direct.socketPath().c_str()), &direct},
                   {"service", velquon_open(SocketIn(shared).c_str()), &service}};
    for (const Way& way : ways)
      if (!way.handle)
        throw std::runtime_error(std::string(way.name) + ": " + velquon_error(nullptr));

    struct Case {
      const char* name;
      PageFrame (*picture)(int n);
    };
    const Case cases[] = {{"clock seconds", ClockPicture},
                          {"every byte", [](int n) { return bench::BusyPicture(n); }}};
    std::printf("%-14s %-8s %7s %10s %10s %14s\n", "case", "way", "frames", "median us", "p95 us",
                "reports/frame");
    for (const Case& c : cases) {
      for (Way& way : ways) {
        way.micros.clear();
        way.reports.clear();
      }
      // Warm-up: the attach's refresh and the first frames of the case.
      for (int n = 0; n < 8; ++n)
        for (Way& way : ways) Frame(way, c.picture(n), false);
      for (int n = 0; n < frames; ++n) {
        const bool directFirst = n % 2 == 0;
        Frame(ways[directFirst ? 0 : 1], c.picture(8 + n), true);
        Frame(ways[directFirst ? 1 : 0], c.picture(8 + n), true);
      }
      for (const Way& way : ways)
        std::printf("%-14s %-8s %7zu %10.1f %10.1f %14.1f\n", c.name, way.name, way.micros.size(),
                    Quantile(way.micros, 0.5), Quantile(way.micros, 0.95),
                    Quantile(way.reports, 0.5));
      std::printf("%-14s ratio service/direct: median %.2f, p95 %.2f\n", c.name,
                  Quantile(ways[1].micros, 0.5) / Quantile(ways[0].micros, 0.5),
                  Quantile(ways[1].micros, 0.95) / Quantile(ways[0].micros, 0.95));
    }
    for (const Way& way : ways) velquon_close(way.handle);
    status = 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "service_latency: %s\n%s", error.what(), ReadFile(log).c_str());
  }
  ::kill(share, SIGTERM);
  ::waitpid(share, nullptr, 0);
  std::filesystem::remove_all(work);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (frames < 1) {
    std::fprintf(stderr, "usage: service_latency [FRAMES]\n");
    return 2;
  }
  try {
    return Run(frames);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "service_latency: %s\n", error.what());
    return 1;
  }
}
