/*
 * Queues reports under a mutex and feeds them to the sink from one worker thread, which put()
 * wakes.
 */
#include "ReportForwarder.h"

namespace share {

ReportForwarder::ReportForwarder(Sink sink) : FSink(std::move(sink)) {
  FThread = std::thread(&ReportForwarder::run, this);
}

ReportForwarder::~ReportForwarder() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FCame.notify_all();
  FThread.join();
}

void ReportForwarder::put(const std::uint8_t* report, std::size_t length) {
  {
    std::lock_guard lock(FMutex);
    // With 1024 waiting, the front one goes first, so the size never passes 1024.
    if (FWaiting.size() >= kMaxWaiting) FWaiting.pop_front();
    FWaiting.emplace_back(report, report + length);
  }
  FCame.notify_one();
}

void ReportForwarder::clear() {
  std::lock_guard lock(FMutex);
  // A report run() has already taken out still reaches the sink.
  FWaiting.clear();
}

void ReportForwarder::run() {
  for (;;) {
    std::vector<std::uint8_t> report;
    {
      std::unique_lock lock(FMutex);
      FCame.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
      // Tested before the queue, so stopping wins over waiting reports.
      if (FStopping) return;
      report = std::move(FWaiting.front());
      FWaiting.pop_front();
    }
    FSink(report.data(), report.size());  // without the lock: it may take its time
  }
}

}  // namespace share
