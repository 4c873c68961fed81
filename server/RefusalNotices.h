#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hid::socketpanel {

// The notices of refused connections, told at a bounded rate: a flood of connections from anybody
// must not drown the panel's own messages. Of the refusals within one interval (which begins with
// the first refusal after a quiet one), the first kToldPerInterval are told as they come; the rest
// are counted and told as one line when the interval is over (at the next refusal or flush() after
// it), with the last of them.
class RefusalNotices {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kToldPerInterval = 5;
  static constexpr Clock::duration kInterval = std::chrono::seconds(10);

  // Now: the clock that paces the notices (steady_clock where empty).
  explicit RefusalNotices(std::function<Clock::time_point()> now = {});

  // One refusal and its notice; the lines to tell now (none while the bound is reached).
  std::vector<std::string> refused(const std::string& notice);
  // The line about the refusals held back, once their interval is over, or at once with Always
  // (the panel is withdrawn); none where none were held back.
  std::vector<std::string> flush(bool always = false);
  // When flush() has a line to tell; nullopt while none was held back.
  std::optional<Clock::time_point> flushDue() const;
  // Every refusal so far, told or not.
  std::uint64_t count() const { return FCount; }

 private:
  Clock::time_point now() const { return FNow ? FNow() : Clock::now(); }

  std::function<Clock::time_point()> FNow;
  std::optional<Clock::time_point> FIntervalEnd;
  int FTold = 0;      // in this interval
  int FHeldBack = 0;  // in this interval
  std::string FLastHeldBack;
  std::uint64_t FCount = 0;
};

}  // namespace hid::socketpanel
