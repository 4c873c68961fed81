// corpus_count [FILE.frames...]: the reports that each change of a recorded workload costs with
// the report planner (the panel core's transfer) and with the component's transfer (every run
// addressed), counted, not timed. A workload file holds frames of 1024 bytes, 64 rows of 16 bytes
// with the most significant bit leftmost (bench/corpus/record.py makes them, and
// bench/corpus/record-lcdd.sh LCDd's screens). Each workload starts
// as a session does: the blank picture after the attach, then every frame in turn. Without
// arguments it reads the corpus kept in bench/corpus.
//
// Prints a line a workload: changes, reports with the planner and with the component's transfer,
// their ratio, the longest step of each, and the steps of the component's transfer that were
// longer than a full refresh (208 reports). Then a line a workload against the fewest reports any
// plan could need (bench/protocol/PlanBound.h, a bound from below, from the state each step starts
// in): its total, the planner's ratio to it, the steps where the planner sent more, and the most
// more.

#include "bench/protocol/PlanBound.h"
#include "protocol/FrameTransfer.h"
#include "protocol/PageFrame.h"
#include "protocol/ReportPlanner.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#ifndef VELQUON_CORPUS_DIR
#define VELQUON_CORPUS_DIR "bench/corpus"
#endif

namespace {

struct Counting final : protocol::ReportSink {
  void send(const protocol::Report&) override { ++count; }
  long count = 0;
};

struct Tally {
  long changes = 0, planned = 0, today = 0, longestPlanned = 0, longestToday = 0, overFull = 0;
  long bound = 0, stepsAbove = 0, mostAbove = 0;
};

bool count(const std::string& path, Tally& tally) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  if (bytes.size() % protocol::kRowBitsBytes != 0) return false;
  protocol::PageFrame shown{};
  std::uint8_t plannerExpander = protocol::kExpanderAtCreation;
  std::uint8_t todayExpander = protocol::kExpanderAtCreation;
  protocol::GlassAddresses addresses{};
  {
    Counting attach;
    protocol::planAll(shown, plannerExpander, addresses, attach);
    protocol::transferAll(shown, todayExpander, attach);
  }
  for (std::size_t at = 0; at < bytes.size(); at += protocol::kRowBitsBytes) {
    std::array<std::uint8_t, protocol::kRowBitsBytes> rows;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, rows.size(),
                rows.begin());
    const protocol::PageFrame frame = protocol::pageFrameFromRowBits(rows);
    if (frame == shown) continue;
    Counting planned, today;
    const long bound = planbound::fewestReports(frame, shown, plannerExpander, addresses);
    protocol::planChanges(frame, shown, plannerExpander, addresses, planned);
    protocol::transferChanges(frame, shown, todayExpander, today);
    ++tally.changes;
    tally.planned += planned.count;
    tally.today += today.count;
    tally.longestPlanned = std::max(tally.longestPlanned, planned.count);
    tally.longestToday = std::max(tally.longestToday, today.count);
    if (today.count > 208) ++tally.overFull;
    tally.bound += bound;
    if (planned.count > bound) ++tally.stepsAbove;
    tally.mostAbove = std::max(tally.mostAbove, planned.count - bound);
    shown = frame;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty())
    for (const char* name : {"terminal", "clock", "sprite", "pan", "invert", "lcdd"})
      files.push_back(std::string(VELQUON_CORPUS_DIR) + "/" + name + ".frames");
  std::vector<std::pair<std::string, Tally>> tallies;
  for (const std::string& path : files) {
    Tally tally;
    if (!count(path, tally)) {
      std::fprintf(stderr, "corpus_count: %s: cannot be read as frames of %zu bytes\n",
                   path.c_str(), protocol::kRowBitsBytes);
      return 1;
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    tallies.emplace_back(name.substr(0, name.find('.')), tally);
  }
  const auto ratio = [](long a, long b) {
    return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
  };
  std::printf("%-10s %7s %9s %9s %6s %9s %9s %9s\n", "workload", "changes", "planner", "today",
              "ratio", "longest", "longest", "over 208");
  std::printf("%-10s %7s %9s %9s %6s %9s %9s %9s\n", "", "", "reports", "reports", "", "planner",
              "today", "today");
  for (const auto& [name, tally] : tallies)
    std::printf("%-10s %7ld %9ld %9ld %6.2f %9ld %9ld %9ld\n", name.c_str(), tally.changes,
                tally.planned, tally.today, ratio(tally.planned, tally.today), tally.longestPlanned,
                tally.longestToday, tally.overFull);
  std::printf("\n%-10s %7s %9s %9s %6s %9s %9s\n", "workload", "changes", "planner", "fewest",
              "ratio", "steps", "most");
  std::printf("%-10s %7s %9s %9s %6s %9s %9s\n", "", "", "reports", "at least", "", "above",
              "above");
  for (const auto& [name, tally] : tallies)
    std::printf("%-10s %7ld %9ld %9ld %6.3f %9ld %9ld\n", name.c_str(), tally.changes,
                tally.planned, tally.bound, ratio(tally.planned, tally.bound), tally.stepsAbove,
                tally.mostAbove);
  return 0;
}
