#pragma once

#include "socket/SocketChannel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hid::socketpanel {

// Waits, on a thread of its own, for the greetings of virtual panels that did not answer while the
// program's thread could wait for them, and calls back when there is something to look at again.
//
// A panel that greets in time is kept as a greeted connection until the program takes it (or for
// kKeepGreetedMs, after which it is let go, so that the panel is free for others); one that
// refuses, breaks off or stays silent is given up. Calls back (on the waiter's thread) when a
// greeting came, and at each time asked for with callBackAt().
class GreetingWaiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kKeepGreetedMs = 2000;

  // What became of a wait, for the owner's book-keeping; on the waiter's thread, without locks.
  enum class Outcome { Greeted, Refused, GaveUp };
  GreetingWaiter(std::function<void()> callBack,
                 std::function<void(const std::string& path, Outcome outcome)> finished);
  // Lets go of every connection and stops the thread; no call back after this returns.
  ~GreetingWaiter();
  GreetingWaiter(const GreetingWaiter&) = delete;
  GreetingWaiter& operator=(const GreetingWaiter&) = delete;

  // Waits for the first frame on the connected channel until the deadline.
  void await(const std::string& path, std::unique_ptr<FrameChannel> channel,
             Clock::time_point deadline);
  // True while a greeting for the path is awaited.
  bool awaiting(const std::string& path) const;
  // The greeted connection of the path, if one is kept, and the version its panel welcomed with;
  // the waiter lets go of it.
  std::unique_ptr<FrameChannel> takeGreeted(const std::string& path, std::uint8_t& version);
  // Calls back at that time (again).
  void callBackAt(Clock::time_point when);

 private:
  struct Pending {
    std::string path;
    std::unique_ptr<FrameChannel> channel;
    Clock::time_point deadline;
    std::uint8_t version = 0;  // greeted: the welcome's protocol version
  };
  void run();
  void wake();

  std::function<void()> FCallBack;
  std::function<void(const std::string&, Outcome)> FFinished;
  mutable std::mutex FMutex;  // guards the fields below
  std::vector<Pending> FPending;
  std::vector<Pending> FGreeted;  // deadline: when it is let go
  std::vector<Clock::time_point> FCallBacks;
  bool FStopping = false;
  int FWakeFd = -1;
  std::thread FThread;
};

}  // namespace hid::socketpanel
