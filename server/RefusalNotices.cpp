/*
 * Paces notices in intervals that a refusal opens and flush() closes. No timer runs here: a
 * held-back summary comes out only when refused() or flush() is called, and flushDue() tells the
 * caller when that is worthwhile.
 */
#include "server/RefusalNotices.h"

namespace hid::socketpanel {

RefusalNotices::RefusalNotices(std::function<Clock::time_point()> now) : FNow(std::move(now)) {}

std::vector<std::string> RefusalNotices::refused(const std::string& notice) {
  ++FCount;
  // Closes an interval that has run out first, so its summary precedes the new notice.
  std::vector<std::string> lines = flush();
  const Clock::time_point at = now();
  if (!FIntervalEnd) {
    FIntervalEnd = at + kInterval;
    FTold = 0;
  }
  if (FTold < kToldPerInterval) {
    ++FTold;
    lines.push_back(notice);
  } else {
    // Of 8 refusals in one interval 5 are told, and the summary counts 3 more.
    ++FHeldBack;
    FLastHeldBack = notice;
  }
  return lines;
}

std::vector<std::string> RefusalNotices::flush(bool always) {
  if (!FIntervalEnd || (!always && now() < *FIntervalEnd)) return {};
  std::vector<std::string> lines;
  if (FHeldBack > 0) {
    const long seconds = std::chrono::duration_cast<std::chrono::seconds>(kInterval).count();
    lines.push_back(std::to_string(FHeldBack) + " more connection" + (FHeldBack == 1 ? "" : "s") +
                    " refused within " + std::to_string(seconds) +
                    " s, the last: " + FLastHeldBack);
  }
  FIntervalEnd.reset();
  FTold = 0;
  FHeldBack = 0;
  FLastHeldBack.clear();
  return lines;
}

std::optional<RefusalNotices::Clock::time_point> RefusalNotices::flushDue() const {
  if (FHeldBack == 0) return std::nullopt;
  return FIntervalEnd;
}

}  // namespace hid::socketpanel
