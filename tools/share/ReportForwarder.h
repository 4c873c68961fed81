#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace share {

// Hands reports to a sink that may take its time (a socket write to a program, bounded in time),
// on a thread of its own, in the order they came: whoever puts a report in never waits for the
// sink. Keeps at most kMaxWaiting reports; beyond, the oldest go (a sink that far behind has a
// program that does not read, which its server cuts off).
class ReportForwarder {
 public:
  static constexpr std::size_t kMaxWaiting = 1024;
  using Sink = std::function<void(const std::uint8_t* report, std::size_t length)>;

  explicit ReportForwarder(Sink sink);
  // Stops the thread; the reports still waiting are dropped, the one in the sink is finished.
  ~ReportForwarder();
  ReportForwarder(const ReportForwarder&) = delete;
  ReportForwarder& operator=(const ReportForwarder&) = delete;

  // Queues one report; returns at once.
  void put(const std::uint8_t* report, std::size_t length);
  // Drops the reports still waiting (they were meant for a program that has gone).
  void clear();

 private:
  void run();

  const Sink FSink;
  std::mutex FMutex;  // guards the fields below
  std::condition_variable FCame;
  std::deque<std::vector<std::uint8_t>> FWaiting;
  bool FStopping = false;
  std::thread FThread;
};

}  // namespace share
