// The report planner: its plans against a search of every plan on small changes (none may be
// longer), and on the panel model the glass after a plan equals the picture, from any address the
// controllers may hold at the start. The bound from below that the corpus is measured against
// (bench/protocol/PlanBound.h) against the same search.

#include "bench/protocol/PlanBound.h"
#include "emulator/Ks0108.h"
#include "emulator/VirtualPanel.h"
#include "protocol/FrameTransfer.h"
#include "protocol/ReportPlanner.h"
#include "protocol/Reports.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using protocol::ControllerAddress;
using protocol::GlassAddresses;
using protocol::PageFrame;
using protocol::Report;

struct Collect final : protocol::ReportSink {
  void send(const Report& report) override { reports.push_back(report); }
  std::vector<Report> reports;
};

std::size_t at(int half, int page, int column) {
  return static_cast<std::size_t>(page * 128 + half * 64 + column);
}

// ---- The search of every plan -------------------------------------------------------------
//
// The glass is the shadow but for the wrong bytes, all inside a small region (Pages x Columns of
// both controllers). A state is the selection on the expander, each controller's address (or not
// known) and the set of wrong bytes; every report is one step, so a breadth-first search finds the
// fewest reports to no wrong byte. Steps: an expander write selecting the left, the right or both
// controllers; an address command to any column of the region; a data write of 1 to 6 bytes to
// controllers whose addresses are known, each byte the picture's byte for one of the controllers it
// lands on (any other byte is no better). Both controllers take data bytes together only where they
// point at the same column (the planner sends both the same bytes of the same columns; bytes that
// happen to be right at two different columns are not looked for). Writing a wrong byte outside the
// region is not tried, nor an address command to a byte that no selected controller has wrong (a
// block may as well begin at the first byte it puts right).
class Search {
 public:
  Search(const PageFrame& frame, std::vector<int> pages, std::vector<int> columns)
      : FFrame(frame), FPages(std::move(pages)), FColumns(std::move(columns)) {
    FIndex.fill(-1);
    for (std::size_t p = 0; p < FPages.size(); ++p)
      for (std::size_t c = 0; c < FColumns.size(); ++c)
        FIndex[static_cast<std::size_t>(FPages[p] * 64 + FColumns[c])] =
            static_cast<int>(p * FColumns.size() + c);
  }

  // The fewest reports from the wrong bytes (each a region index) and the start state.
  int fewest(std::uint64_t wrong, int selection, const GlassAddresses& start) {
    const std::uint64_t kLeft = (std::uint64_t{1} << (FPages.size() * FColumns.size())) - 1;
    std::unordered_map<std::uint64_t, int> seen;
    std::deque<std::uint64_t> queue;
    const std::uint64_t first = encode(selection, code(start[0]), code(start[1]), wrong);
    seen[first] = 0;
    queue.push_back(first);
    while (!queue.empty()) {
      const std::uint64_t state = queue.front();
      queue.pop_front();
      const int cost = seen[state];
      int sel, a[2];
      std::uint64_t bad;
      decode(state, sel, a[0], a[1], bad);
      if (bad == 0) return cost;
      const auto push = [&](std::uint64_t next) {
        if (seen.emplace(next, cost + 1).second) queue.push_back(next);
      };
      for (int s = 1; s <= 3; ++s)
        if (s != sel) push(encode(s, a[0], a[1], bad));
      if (sel == 0) continue;
      for (int page : FPages)
        for (int column : FColumns) {
          const std::uint64_t here = std::uint64_t{1} << index(0, page, column) |
                                     std::uint64_t{1} << index(1, page, column);
          const std::uint64_t mine = (sel & 1 ? here & kLeft : 0) | (sel & 2 ? here & ~kLeft : 0);
          if ((bad & mine) == 0) continue;
          const int address = page * 64 + column;
          push(encode(sel, sel & 1 ? address : a[0], sel & 2 ? address : a[1], bad));
        }
      if (((sel & 1) && a[0] < 0) || ((sel & 2) && a[1] < 0)) continue;
      if (sel == 3 && a[0] != a[1]) continue;
      writes(sel, a, bad, 0, push);
    }
    return -1;
  }

 private:
  static int code(const ControllerAddress& address) {
    return address.known ? address.page * 64 + address.column : -1;
  }
  static std::uint64_t encode(int sel, int left, int right, std::uint64_t wrong) {
    return static_cast<std::uint64_t>(sel) | static_cast<std::uint64_t>(left + 1) << 2 |
           static_cast<std::uint64_t>(right + 1) << 12 | wrong << 22;
  }
  static void decode(std::uint64_t state, int& sel, int& left, int& right, std::uint64_t& wrong) {
    sel = static_cast<int>(state & 3);
    left = static_cast<int>(state >> 2 & 1023) - 1;
    right = static_cast<int>(state >> 12 & 1023) - 1;
    wrong = state >> 22;
  }

  // The region index of a controller's byte, or -1 outside the region.
  int index(int half, int page, int column) const {
    const int i = FIndex[static_cast<std::size_t>(page * 64 + column)];
    return i < 0 ? -1 : i + half * static_cast<int>(FPages.size() * FColumns.size());
  }

  // Every data write of `written` bytes so far and more from the addresses A.
  template <typename Push>
  void writes(int sel, const int a[2], std::uint64_t bad, int written, Push& push) {
    if (written == static_cast<int>(protocol::kMaxWriteBytes)) return;
    int where[2];
    for (int h = 0; h < 2; ++h)
      where[h] = a[h] < 0 ? -1 : (a[h] / 64) * 64 + (a[h] % 64 + written) % 64;
    std::uint8_t choices[2];
    int count = 0;
    for (int h = 0; h < 2; ++h)
      if (sel >> h & 1) {
        const std::uint8_t value = FFrame[at(h, where[h] / 64, where[h] % 64)];
        if (count == 0 || choices[0] != value) choices[count++] = value;
      }
    for (int n = 0; n < count; ++n) {
      std::uint64_t next = bad;
      bool allowed = true;
      for (int h = 0; h < 2 && allowed; ++h) {
        if (!(sel >> h & 1)) continue;
        const int i = index(h, where[h] / 64, where[h] % 64);
        const bool right = FFrame[at(h, where[h] / 64, where[h] % 64)] == choices[n];
        if (i < 0) {
          allowed = right;
        } else if (right) {
          next &= ~(std::uint64_t{1} << i);
        } else {
          next |= std::uint64_t{1} << i;
        }
      }
      if (!allowed) continue;
      int after[2];
      for (int h = 0; h < 2; ++h)
        after[h] = sel >> h & 1 ? (a[h] / 64) * 64 + (a[h] % 64 + written + 1) % 64 : a[h];
      push(encode(sel, after[0], after[1], next));
      writes(sel, a, next, written + 1, push);
    }
  }

  const PageFrame& FFrame;
  std::vector<int> FPages;
  std::vector<int> FColumns;
  std::array<int, 8 * 64> FIndex;
};

std::uint8_t withSelection(int sel) {
  std::uint8_t expander = protocol::kExpanderAtCreation;
  if (sel & 1) expander |= protocol::kChipSelectLeft;
  if (sel & 2) expander |= protocol::kChipSelectRight;
  return expander;
}

// ---- The panel model --------------------------------------------------------------------------

struct Model {
  emulator::VirtualPanel panel;

  Model() {
    for (const Report& report : {protocol::iicModeReport(true), protocol::lcdModeReport(true)})
      feed(report);
    feed(protocol::expanderWriteReport(withSelection(3)));
    const std::array<std::uint8_t, 1> on = {protocol::kDisplayOn};
    feed(protocol::lcdWriteReport(false, on));
  }
  void feed(const Report& report) { panel.feed(report.data(), report.size()); }
  void feed(const std::vector<Report>& reports) {
    for (const Report& report : reports) feed(report);
  }
  // The glass with its own picture and addresses (start line 0), then the expander's selection.
  void prepare(const PageFrame& shown, const GlassAddresses& addresses, int sel) {
    std::uint8_t expander = withSelection(3);
    GlassAddresses unknown{};
    Collect all;
    protocol::planAll(shown, expander, unknown, all);
    feed(all.reports);
    for (int half = 0; half < 2; ++half) {
      feed(protocol::expanderWriteReport(withSelection(1 << half)));
      const ControllerAddress& a = addresses[static_cast<std::size_t>(half)];
      feed(protocol::lcdAddressReport(a.column, a.page));
    }
    feed(protocol::expanderWriteReport(withSelection(sel)));
  }
  PageFrame glass() const {
    PageFrame frame{};
    for (int half = 0; half < 2; ++half) {
      const emulator::Ks0108 chip = panel.controller(half ? emulator::VirtualPanel::Half::Right
                                                          : emulator::VirtualPanel::Half::Left);
      for (int page = 0; page < 8; ++page)
        for (int column = 0; column < 64; ++column)
          frame[at(half, page, column)] = chip.glassByte(page, column);
    }
    return frame;
  }
  GlassAddresses addresses() const {
    GlassAddresses result;
    for (int half = 0; half < 2; ++half) {
      const emulator::Ks0108 chip = panel.controller(half ? emulator::VirtualPanel::Half::Right
                                                          : emulator::VirtualPanel::Half::Left);
      result[static_cast<std::size_t>(half)] = {true, chip.page(), chip.yAddress()};
    }
    return result;
  }
};

GlassAddresses randomAddresses(std::mt19937& random) {
  GlassAddresses addresses;
  for (auto& a : addresses)
    a = {true, static_cast<int>(random() % 8), static_cast<int>(random() % 64)};
  return addresses;
}

// Plans the change on the model from the given start, as known or not, and checks the glass, the
// expander byte and the addresses the planner reports afterwards. Returns the report count.
std::size_t checkOnModel(const PageFrame& shown, const PageFrame& frame,
                         const GlassAddresses& start, int sel, bool known) {
  Model model;
  model.prepare(shown, start, sel);
  std::uint8_t expander = withSelection(sel);
  GlassAddresses addresses = known ? start : GlassAddresses{};
  Collect plan;
  protocol::planChanges(frame, shown, expander, addresses, plan);
  model.feed(plan.reports);
  EXPECT_EQ(model.glass(), frame);
  EXPECT_EQ(model.panel.expanderOutputs(), expander);
  EXPECT_EQ(model.panel.errorCount(), 0u);
  const GlassAddresses after = model.addresses();
  for (int half = 0; half < 2; ++half)
    if (addresses[static_cast<std::size_t>(half)].known)
      EXPECT_EQ(addresses[static_cast<std::size_t>(half)], after[static_cast<std::size_t>(half)]);
  EXPECT_LE(plan.reports.size(), 194u);
  return plan.reports.size();
}

PageFrame randomFrame(std::mt19937& random) {
  PageFrame frame;
  for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
  return frame;
}

// The changed bytes of the region, for a failure's message.
std::string describe(const PageFrame& shown, const PageFrame& frame, const std::vector<int>& pages,
                     const std::vector<int>& columns) {
  std::string text;
  char line[96];
  for (int half = 0; half < 2; ++half)
    for (int page : pages)
      for (int column : columns) {
        const std::size_t i = at(half, page, column);
        if (frame[i] == shown[i]) continue;
        std::snprintf(line, sizeof line, "[%s page %d column %d: %02x to %02x, other half %02x]",
                      half ? "right" : "left", page, column, shown[i], frame[i],
                      frame[at(1 - half, page, column)]);
        text += line;
      }
  return text;
}

std::string text(const ControllerAddress& address) {
  return address.known ? std::to_string(address.page) + ":" + std::to_string(address.column)
                       : "unknown";
}

// A small change: the glass shows Shown, Frame differs in a few bytes of the region Pages x
// Columns of both controllers (Wrong: the search's region indices), and the planner starts from
// the selection Sel and the addresses Start (each known or not).
struct SmallChange {
  std::vector<int> pages;
  PageFrame shown{}, frame{};
  std::uint64_t wrong = 0;
  int sel = 0;
  GlassAddresses start{};
};

const std::vector<int> kSmallColumns = {0, 1, 2, 8, 61, 62, 63};

// A region that reaches over a controller's column 63 to its column 0, with byte values that often
// agree between the halves; starts of every kind. With OneHalf, only the left controller's bytes
// change. Returns false for a change that left every byte as it was.
bool smallChange(std::mt19937& random, int round, bool oneHalf, SmallChange& change) {
  const std::vector<int>& columns = kSmallColumns;
  const std::array<std::uint8_t, 3> common = {0x00, 0xFF, 0x3C};
  change.pages =
      round % 3 == 0 ? std::vector<int>{3} : std::vector<int>{static_cast<int>(random() % 7), 7};
  const std::vector<int>& pages = change.pages;
  PageFrame& shown = change.shown;
  PageFrame& frame = change.frame;
  for (auto& byte : shown) byte = common[random() % common.size()];
  frame = shown;
  const int changes = 1 + static_cast<int>(random() % 4);
  change.wrong = 0;
  for (int n = 0; n < changes; ++n) {
    const int half = oneHalf ? 0 : static_cast<int>(random() % 2);
    const int p = static_cast<int>(random() % pages.size());
    const int c = static_cast<int>(random() % columns.size());
    std::uint8_t& byte =
        frame[at(half, pages[static_cast<std::size_t>(p)], columns[static_cast<std::size_t>(c)])];
    byte = random() % 2 ? common[random() % common.size()] : static_cast<std::uint8_t>(random());
  }
  for (int half = 0; half < 2; ++half)
    for (std::size_t p = 0; p < pages.size(); ++p)
      for (std::size_t c = 0; c < columns.size(); ++c)
        if (frame[at(half, pages[p], columns[c])] != shown[at(half, pages[p], columns[c])])
          change.wrong |= std::uint64_t{1}
                          << ((static_cast<std::size_t>(half) * pages.size() + p) * columns.size() +
                              c);
  if (change.wrong == 0) return false;
  change.sel = static_cast<int>(random() % 4);
  change.start = {};
  for (auto& a : change.start) {
    const int kind = static_cast<int>(random() % 3);
    if (kind == 0) continue;  // not known
    a = {true, pages[random() % pages.size()],
         kind == 1 ? columns[random() % columns.size()] : static_cast<int>(random() % 64)};
  }
  return true;
}

// ---- Tests ------------------------------------------------------------------------------------

// Small changes against the search: no plan is shorter than the search allows, and none is longer.
TEST(ReportPlannerTest, SmallChangesAgainstTheShortestPlan) {
  std::mt19937 random(27);
  int tried = 0;
  for (int round = 0; round < 200; ++round) {
    SmallChange change;
    if (!smallChange(random, round, false, change)) continue;
    const PageFrame& shown = change.shown;
    const PageFrame& frame = change.frame;
    const GlassAddresses& start = change.start;
    const int sel = change.sel;
    Search search(frame, change.pages, kSmallColumns);
    const int fewest = search.fewest(change.wrong, sel, start);
    std::uint8_t expander = withSelection(sel);
    GlassAddresses addresses = start;
    Collect plan;
    protocol::planChanges(frame, shown, expander, addresses, plan);
    const int planned = static_cast<int>(plan.reports.size());
    ASSERT_GE(planned, fewest) << "round " << round << ": the search missed a plan";
    ASSERT_EQ(planned, fewest) << "round " << round << ": "
                               << describe(shown, frame, change.pages, kSmallColumns)
                               << " from selection " << sel << ", addresses " << text(start[0])
                               << " and " << text(start[1]);
    checkOnModel(shown, frame, start[0].known && start[1].known ? start : randomAddresses(random),
                 sel, start[0].known && start[1].known);
    ++tried;
  }
  EXPECT_GT(tried, 160);
}

// The bound from below never says more than the search finds; where only one controller changes
// and both are not selected at the start (no report serves both halves, none needs to keep the
// other one from being written) it says exactly as much.
TEST(ReportPlannerTest, TheBoundFromBelowAgainstTheShortestPlan) {
  std::mt19937 random(2727);
  int tried = 0;
  for (int round = 0; round < 300; ++round) {
    const bool oneHalf = round % 2 == 1;
    SmallChange change;
    if (!smallChange(random, round, oneHalf, change)) continue;
    Search search(change.frame, change.pages, kSmallColumns);
    const int fewest = search.fewest(change.wrong, change.sel, change.start);
    const int bound = planbound::fewestReports(change.frame, change.shown,
                                               withSelection(change.sel), change.start);
    const std::string what = "round " + std::to_string(round) + ": " +
                             describe(change.shown, change.frame, change.pages, kSmallColumns) +
                             " from selection " + std::to_string(change.sel) + ", addresses " +
                             text(change.start[0]) + " and " + text(change.start[1]);
    ASSERT_LE(bound, fewest) << what;
    if (oneHalf && change.sel != 3) ASSERT_EQ(bound, fewest) << what;
    ++tried;
  }
  EXPECT_GT(tried, 240);
}

// Random pictures and typical changes on the model, from known addresses and from unknown ones.
TEST(ReportPlannerTest, TheGlassShowsThePictureAfterEveryPlan) {
  std::mt19937 random(1027);
  for (int round = 0; round < 120; ++round) {
    const PageFrame shown = round % 4 == 0 ? PageFrame{} : randomFrame(random);
    PageFrame frame = shown;
    switch (round % 6) {
      case 0:  // everything new
        frame = randomFrame(random);
        break;
      case 1:  // scattered bytes
        for (int n = 0; n < 40; ++n)
          frame[random() % frame.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        break;
      case 2:  // inverted
        for (auto& byte : frame) byte = static_cast<std::uint8_t>(~byte);
        break;
      case 3:  // scrolled up by one row
        for (int page = 0; page < 8; ++page)
          for (int column = 0; column < 128; ++column) {
            const std::size_t i = static_cast<std::size_t>(page * 128 + column);
            const int below = page < 7 ? shown[i + 128] : 0;
            frame[i] = static_cast<std::uint8_t>(shown[i] >> 1 | (below & 1) << 7);
          }
        break;
      case 4:  // blank
        frame.fill(0);
        break;
      case 5:  // a box over the halves' border, and the edge columns
        for (int page = 2; page < 5; ++page) {
          for (int column = 58; column < 70; ++column)
            frame[at(0, page, 0) + static_cast<std::size_t>(column)] = 0xAA;
          for (int column : {0, 63, 64, 127})
            frame[at(0, page, 0) + static_cast<std::size_t>(column)] ^= 0x81;
        }
        break;
    }
    const int sel = static_cast<int>(random() % 4);
    checkOnModel(shown, frame, randomAddresses(random), sel, round % 2 == 0);
  }
}

// A plan leaves the addresses known; the next plan from them is right on the glass too.
TEST(ReportPlannerTest, PlansFollowOneAnother) {
  std::mt19937 random(7);
  Model model;
  PageFrame shown{};
  model.prepare(shown, randomAddresses(random), 0);
  std::uint8_t expander = withSelection(0);
  GlassAddresses addresses{};
  for (int step = 0; step < 60; ++step) {
    PageFrame frame = shown;
    const std::size_t from = random() % frame.size();
    for (std::size_t i = from; i < std::min(frame.size(), from + random() % 20); ++i)
      frame[i] = static_cast<std::uint8_t>(random());
    Collect plan;
    protocol::planChanges(frame, shown, expander, addresses, plan);
    model.feed(plan.reports);
    ASSERT_EQ(model.glass(), frame) << "step " << step;
    const GlassAddresses after = model.addresses();
    for (std::size_t half = 0; half < 2; ++half)
      if (addresses[half].known) ASSERT_EQ(after[half], addresses[half]) << "step " << step;
    shown = frame;
  }
}

TEST(ReportPlannerTest, WholePicturesAndTheirCounts) {
  struct Case {
    const char* name;
    PageFrame frame;
    std::size_t reports;
  };
  PageFrame halves{};  // the left half lit, the right one blank: no byte alike
  for (int page = 0; page < 8; ++page)
    for (int column = 0; column < 64; ++column) halves[at(0, page, column)] = 0xFF;
  const Case cases[] = {
      // Both controllers at once: one expander write, a block of 64 bytes a page (12 reports).
      {"blank", PageFrame{}, 1 + 8 * 12},
      // Each controller once: two expander writes; the second one goes on where the first stopped
      // (the left half written to both controllers, then the right one on its own).
      {"halves", halves, 2 + 16 * 12 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(3);
    Model model;
    model.prepare(randomFrame(random), randomAddresses(random), 0);
    std::uint8_t expander = withSelection(0);
    GlassAddresses addresses{};
    Collect plan;
    protocol::planAll(c.frame, expander, addresses, plan);
    model.feed(plan.reports);
    EXPECT_EQ(model.glass(), c.frame);
    EXPECT_EQ(plan.reports.size(), c.reports);
  }
}

// The worst change the transfer knows, every byte anew, against the full refresh's 208.
TEST(ReportPlannerTest, EveryByteChangedCostsLessThanAFullRefresh) {
  PageFrame shown{}, frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) {
    shown[i] = static_cast<std::uint8_t>(i % 2 ? 0x55 : 0xAA);
    frame[i] = static_cast<std::uint8_t>(~shown[i]);
  }
  Collect today;
  std::uint8_t expander = protocol::kExpanderAtCreation;
  protocol::transferChanges(frame, shown, expander, today);
  EXPECT_GT(today.reports.size(), 208u);
  std::mt19937 random(5);
  EXPECT_LE(checkOnModel(shown, frame, randomAddresses(random), 0, false), 194u);
}

}  // namespace
