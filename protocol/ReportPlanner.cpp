#include "protocol/ReportPlanner.h"

#include "protocol/FrameTransfer.h"
#include "protocol/Ks0108.h"
#include "protocol/Reports.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace protocol {

namespace {

constexpr int kColumns = kControllerColumns;
constexpr int kRun = static_cast<int>(kMaxWriteBytes);
constexpr int kNever = 1 << 20;
// Two blocks of a page separated by this many untouched columns or more never cost more than one
// block over them: the gap's data writes pay for the address command it saves.
constexpr int kWorthlessGap = 12;

using PageMasks = std::array<std::uint64_t, kPages>;  // bit c: column c of a controller

int dataWrites(int length) {
  return (length + kRun - 1) / kRun;
}

// Where the reports go: the left controller, the right one, or both with the same bytes, the left
// half's (Both) or the right half's (BothAsRight).
enum class Target { Left, Right, Both, BothAsRight };

std::uint8_t selected(std::uint8_t expander, Target target) {
  switch (target) {
    case Target::Left:
      return withHalfSelected(expander, 0);
    case Target::Right:
      return withHalfSelected(expander, 1);
    case Target::Both:
    case Target::BothAsRight:
      break;
  }
  return withBothHalvesSelected(expander);
}

// One block: an address command unless the controller already points at Start, then the bytes of
// columns Start, Start + 1, ... (counting on from 63 to 0) six to a data write.
struct Block {
  int start;
  int length;
  bool addressed;
};

struct PagePlan {
  int cost = 0;
  int count = 0;
  std::array<Block, kColumns> blocks;  // in the order they are sent
  // The Y address after the last block.
  int endColumn() const {
    const Block& last = blocks[static_cast<std::size_t>(count - 1)];
    return (last.start + last.length) % kColumns;
  }
};

// The cheapest blocks for one page of one controller (or of both at once): every column of Cover
// is written, no column of Barrier is (there the two controllers need different bytes). From
// Continue (0..63), when given, the controller writes on without an address command.
//
// The page's columns form a circle, the Y address counting on from 63 to 0. It is cut at Continue
// (or at 0): a block that starts there needs no address; one block may run over the cut (a block of
// the page's last columns and its first ones). The blocks are found by dynamic programming over the
// changed columns in order: the best cost of the first i of them ends with a block from the k-th to
// the i-th. Blocks over the cut are tracked apart by the length of their part after the cut modulo
// six, which is all their cost needs of it.
PagePlan planPage(std::uint64_t cover, std::uint64_t barrier, int continueAt) {
  PagePlan plan;
  if (cover == 0) return plan;
  const int cut = continueAt >= 0 ? continueAt : 0;
  const std::uint64_t todo = std::rotr(cover, cut);
  const std::uint64_t blocked = std::rotr(barrier, cut);
  // Blocks begin and end with runs of consecutive columns to write: one block over a whole run
  // always costs less than two within it. Run j covers columns first[j]..last[j].
  std::array<int, kColumns> first, last;
  int m = 0;
  for (int column = 0; column < kColumns;) {
    if (!(todo >> column & 1)) {
      ++column;
      continue;
    }
    const int length = std::countr_one(todo >> column);
    first[static_cast<std::size_t>(m)] = column;
    last[static_cast<std::size_t>(m++)] = column + length - 1;
    column += length;
  }
  const auto open = [&](int from, int to) {  // no barrier in columns from..to
    const int length = to - from + 1;
    const std::uint64_t span =
        length == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << length) - 1) << from;
    return (blocked & span) == 0;
  };

  // Chain 0: no block over the cut. Chains 1..6: a block over the cut whose part after it is
  // 6q + r columns long (chain r + 1); its cost q is counted at once, the rest when it closes.
  constexpr int kChains = 1 + kRun;
  std::array<std::array<int, kColumns + 1>, kChains> best;
  std::array<std::array<int, kColumns + 1>, kChains>
      from;  // k of the last block; 0 the opening one
  const bool wraps = (todo >> (kColumns - kWorthlessGap)) != 0 &&
                     (todo & ((std::uint64_t{1} << kWorthlessGap) - 1)) != 0 && m > 1;
  const int chains = wraps ? kChains : 1;
  for (int chain = 0; chain < chains; ++chain) {
    auto& cost = best[static_cast<std::size_t>(chain)];
    auto& back = from[static_cast<std::size_t>(chain)];
    cost[0] = chain == 0 ? 0 : kNever;
    for (int i = 1; i <= m; ++i) {
      const int end = last[static_cast<std::size_t>(i - 1)];
      int value = kNever;
      int k0 = -1;
      if (open(0, end)) {
        if (chain == 0 && continueAt >= 0) {
          value = dataWrites(end + 1);
          k0 = 0;
        } else if (chain > 0 && (end + 1) % kRun == chain - 1) {
          value = (end + 1) / kRun;
          k0 = 0;
        }
      }
      for (int k = i; k >= 1; --k) {
        const int start = first[static_cast<std::size_t>(k - 1)];
        if (k < i &&
            first[static_cast<std::size_t>(k)] - last[static_cast<std::size_t>(k - 1)] - 1 >=
                kWorthlessGap)
          break;
        if (!open(start, end)) break;
        const int before = cost[static_cast<std::size_t>(k - 1)];
        if (before >= kNever) continue;
        const int candidate = before + 1 + dataWrites(end - start + 1);
        if (candidate < value) {
          value = candidate;
          k0 = k;
        }
      }
      cost[static_cast<std::size_t>(i)] = value;
      back[static_cast<std::size_t>(i)] = k0;
    }
  }

  // The cheapest ending: chain 0 as it is, or a chain closed by the block over the cut.
  int bestCost = best[0][static_cast<std::size_t>(m)];
  int bestChain = 0, closing = 0;
  for (int chain = 1; chain < chains; ++chain)
    for (int i = 2; i <= m; ++i) {
      const int start = first[static_cast<std::size_t>(i - 1)];
      const int before = best[static_cast<std::size_t>(chain)][static_cast<std::size_t>(i - 1)];
      if (before >= kNever) continue;
      if (!open(start, kColumns - 1)) continue;
      const int candidate = before + 1 + dataWrites(chain - 1 + kColumns - start);
      if (candidate < bestCost) {
        bestCost = candidate;
        bestChain = chain;
        closing = i;
      }
    }

  // The blocks, last first, then turned round.
  std::array<Block, kColumns> reversed;
  int count = 0;
  int i = bestChain == 0 ? m : closing - 1;
  int prefix = 0;
  while (i > 0) {
    const int k = from[static_cast<std::size_t>(bestChain)][static_cast<std::size_t>(i)];
    const int end = last[static_cast<std::size_t>(i - 1)];
    if (k == 0) {
      if (bestChain == 0) reversed[static_cast<std::size_t>(count++)] = {0, end + 1, false};
      prefix = end + 1;
      break;
    }
    const int start = first[static_cast<std::size_t>(k - 1)];
    reversed[static_cast<std::size_t>(count++)] = {start, end - start + 1, true};
    i = k - 1;
  }
  for (int b = 0; b < count; ++b) {
    Block chosen = reversed[static_cast<std::size_t>(count - 1 - b)];
    chosen.start = (chosen.start + cut) % kColumns;
    plan.blocks[static_cast<std::size_t>(b)] = chosen;
  }
  plan.count = count;
  if (bestChain != 0) {
    const int start = first[static_cast<std::size_t>(closing - 1)];
    plan.blocks[static_cast<std::size_t>(plan.count++)] = {(start + cut) % kColumns,
                                                           kColumns - start + prefix, true};
  }
  plan.cost = bestCost;
#ifndef NDEBUG
  int counted = 0;
  for (int b = 0; b < plan.count; ++b)
    counted += (plan.blocks[static_cast<std::size_t>(b)].addressed ? 1 : 0) +
               dataWrites(plan.blocks[static_cast<std::size_t>(b)].length);
  assert(counted == plan.cost);
#endif
  return plan;
}

// The columns one stretch of the transfer writes, page by page, and where it sends them.
struct Phase {
  Target target;
  const PageMasks* cover;
  const PageMasks* barrier;  // null: none
  int memo;                  // which of the planner's cost tables it uses
};

// The most columns tried for an address command to both controllers at once.
constexpr int kShareds = 16;

bool selectedBoth(std::uint8_t expander) {
  return isHalfSelected(expander, 0) && isHalfSelected(expander, 1);
}

// The picture's masks and the strategies built from them.
class Planner {
 public:
  Planner(const PageFrame& frame, const PageMasks& left, const PageMasks& right)
      : FFrame(frame), FLeft(left), FRight(right) {
    for (int page = 0; page < kPages; ++page) {
      std::uint64_t equal = 0;
      const std::uint8_t* bytes = &frame[static_cast<std::size_t>(page * kWidth)];
      for (int column = 0; column < kColumns; ++column)
        if (bytes[column] == bytes[column + kColumns]) equal |= std::uint64_t{1} << column;
      const std::size_t p = static_cast<std::size_t>(page);
      FDiffer[p] = ~equal;
      // Bytes that both controllers get alike: those changed in either half, or in both.
      FBothEither[p] = equal & (left[p] | right[p]);
      FBothShared[p] = equal & left[p] & right[p];
      FLeftAfterEither[p] = left[p] & ~FBothEither[p];
      FRightAfterEither[p] = right[p] & ~FBothEither[p];
      FLeftAfterShared[p] = left[p] & ~FBothShared[p];
      FRightAfterShared[p] = right[p] & ~FBothShared[p];
      FAnyBoth |= FBothEither[p];
      // Bytes changed in both halves that differ may go to both controllers too, with one half's
      // byte, when the other controller is written again afterwards (and its bytes between them).
      FBothOver[p] = FBothEither[p] | (~equal & left[p] & right[p]);
      FLeftAfterOver[p] = left[p] & ~FBothOver[p];
      FRightAfterOver[p] = right[p] & ~FBothEither[p];
      FBarrierLeftOver[p] = ~equal & ~FRightAfterOver[p];
      FLeftAgain[p] = left[p] & ~FBothEither[p];
      FBarrierRightOver[p] = ~equal & ~FLeftAgain[p];
      FRightOnly[p] = right[p] & ~FBothOver[p];
      FAnyBoth |= FBothOver[p];
      // All of one half's changes to both controllers, the other controller written again over
      // them afterwards.
      FBothAllLeft[p] = FBothEither[p] | (~equal & left[p]);
      FRightOverLeft[p] = (right[p] | (~equal & left[p])) & ~FBothEither[p];
      FBarrierAllLeft[p] = ~equal & ~FRightOverLeft[p];
      FBothAllRight[p] = FBothEither[p] | (~equal & right[p]);
      FLeftOverRight[p] = (left[p] | (~equal & right[p])) & ~FBothEither[p];
      FBarrierAllRight[p] = ~equal & ~FLeftOverRight[p];
      FAnyBoth |= FBothAllLeft[p] | FBothAllRight[p];
      // Only the alike bytes one half changes to both controllers: the other half's changes then
      // stay with its own controller, which may go on there from where the shared bytes end.
      FBothLeftAlike[p] = equal & left[p];
      FLeftAfterLeftAlike[p] = left[p] & ~equal;
      FRightAfterLeftAlike[p] = right[p] & ~FBothLeftAlike[p];
      FBothRightAlike[p] = equal & right[p];
      FLeftAfterRightAlike[p] = left[p] & ~FBothRightAlike[p];
      FRightAfterRightAlike[p] = right[p] & ~equal;
    }
  }

  void send(std::uint8_t& expander, GlassAddresses& addresses, ReportSink& sink) {
    const Phase left{Target::Left, &FLeft, nullptr, 0};
    const Phase right{Target::Right, &FRight, nullptr, 1};
    std::array<std::array<Phase, 3>, 2 + 8 * 6> strategies;
    std::array<int, 2 + 8 * 6> lengths{};
    int count = 0;
    strategies[static_cast<std::size_t>(count)] = {left, right};
    lengths[static_cast<std::size_t>(count++)] = 2;
    strategies[static_cast<std::size_t>(count)] = {right, left};
    lengths[static_cast<std::size_t>(count++)] = 2;
    if (FAnyBoth) {
      // Each grouping: the phase to both controllers, then the two halves' own; the one named
      // last must come after the phase to both (it writes again what that one overwrote).
      struct Grouping {
        std::array<Phase, 3> phases;
        int after;  // -1: any order
      };
      const std::array<Grouping, 8> groupings = {{
          {{Phase{Target::Both, &FBothEither, &FDiffer, 2},
            Phase{Target::Left, &FLeftAfterEither, nullptr, 3},
            Phase{Target::Right, &FRightAfterEither, nullptr, 4}},
           -1},
          {{Phase{Target::Both, &FBothShared, &FDiffer, 5},
            Phase{Target::Left, &FLeftAfterShared, nullptr, 6},
            Phase{Target::Right, &FRightAfterShared, nullptr, 7}},
           -1},
          {{Phase{Target::Both, &FBothOver, &FBarrierLeftOver, 8},
            Phase{Target::Left, &FLeftAfterOver, nullptr, 9},
            Phase{Target::Right, &FRightAfterOver, nullptr, 10}},
           2},
          {{Phase{Target::BothAsRight, &FBothOver, &FBarrierRightOver, 11},
            Phase{Target::Left, &FLeftAgain, nullptr, 12},
            Phase{Target::Right, &FRightOnly, nullptr, 13}},
           1},
          {{Phase{Target::Both, &FBothAllLeft, &FBarrierAllLeft, 14},
            Phase{Target::Left, &FNone, nullptr, 0},
            Phase{Target::Right, &FRightOverLeft, nullptr, 15}},
           2},
          {{Phase{Target::BothAsRight, &FBothAllRight, &FBarrierAllRight, 16},
            Phase{Target::Left, &FLeftOverRight, nullptr, 17},
            Phase{Target::Right, &FNone, nullptr, 1}},
           1},
          {{Phase{Target::Both, &FBothLeftAlike, &FDiffer, 18},
            Phase{Target::Left, &FLeftAfterLeftAlike, nullptr, 19},
            Phase{Target::Right, &FRightAfterLeftAlike, nullptr, 20}},
           -1},
          {{Phase{Target::Both, &FBothRightAlike, &FDiffer, 21},
            Phase{Target::Left, &FLeftAfterRightAlike, nullptr, 22},
            Phase{Target::Right, &FRightAfterRightAlike, nullptr, 23}},
           -1},
      }};
      for (const Grouping& grouping : groupings) {
        if (std::all_of(grouping.phases[0].cover->begin(), grouping.phases[0].cover->end(),
                        [](std::uint64_t mask) { return mask == 0; }))
          continue;  // nothing to both: the same as each controller on its own
        std::array<int, 3> order = {0, 1, 2};
        do {
          if (grouping.after >= 0 && std::find(order.begin(), order.end(), grouping.after) <
                                         std::find(order.begin(), order.end(), 0))
            continue;
          for (std::size_t n = 0; n < 3; ++n)
            strategies[static_cast<std::size_t>(count)][n] =
                grouping.phases[static_cast<std::size_t>(order[n])];
          lengths[static_cast<std::size_t>(count++)] = 3;
        } while (std::next_permutation(order.begin(), order.end()));
      }
    }
    // With both controllers selected, one address command may set them both for a page that
    // both write to, at a column where one of them starts a block: each then goes on from there.
    std::array<ControllerAddress, kShareds + 1> shared{};
    int sharedCount = 1;  // shared[0]: none
    if (selectedBoth(expander))
      for (int page = 0; page < kPages && sharedCount <= kShareds; ++page) {
        const std::size_t p = static_cast<std::size_t>(page);
        if (FLeft[p] == 0 || FRight[p] == 0) continue;
        for (const std::uint64_t cover : {FLeft[p], FRight[p]}) {
          const PagePlan plan = planPage(cover, 0, -1);
          for (int b = 0; b < plan.count && sharedCount <= kShareds; ++b)
            shared[static_cast<std::size_t>(sharedCount++)] = {
                true, page, plan.blocks[static_cast<std::size_t>(b)].start};
        }
      }
    int chosen = 0, chosenShared = 0, fewest = kNever;
    for (int a = 0; a < sharedCount; ++a)
      for (int s = 0; s < count; ++s) {
        std::uint8_t trialExpander = expander;
        GlassAddresses trialAddresses = addresses;
        int cost = 0;
        if (a > 0) {
          trialAddresses = {shared[static_cast<std::size_t>(a)],
                            shared[static_cast<std::size_t>(a)]};
          cost = 1;
        }
        cost += run(strategies[static_cast<std::size_t>(s)], lengths[static_cast<std::size_t>(s)],
                    trialExpander, trialAddresses, nullptr);
        if (cost < fewest) {
          fewest = cost;
          chosen = s;
          chosenShared = a;
        }
      }
    if (chosenShared > 0) {
      const ControllerAddress& both = shared[static_cast<std::size_t>(chosenShared)];
      sink.send(lcdAddressReport(both.column, both.page));
      addresses = {both, both};
    }
    run(strategies[static_cast<std::size_t>(chosen)], lengths[static_cast<std::size_t>(chosen)],
        expander, addresses, &sink);
  }

 private:
  // The reports of the phases in order; sent to Sink when given, else only counted.
  int run(const std::array<Phase, 3>& phases, int length, std::uint8_t& expander,
          GlassAddresses& addresses, ReportSink* sink) {
    int cost = 0;
    for (int n = 0; n < length; ++n) {
      const Phase& phase = phases[static_cast<std::size_t>(n)];
      if (std::all_of(phase.cover->begin(), phase.cover->end(),
                      [](std::uint64_t mask) { return mask == 0; }))
        continue;
      const std::uint8_t outputs = selected(expander, phase.target);
      if (outputs != expander) {
        ++cost;
        if (sink)
          setExpander(outputs, expander, *sink);
        else
          expander = outputs;
      }
      ControllerAddress start;
      switch (phase.target) {
        case Target::Left:
          start = addresses[0];
          break;
        case Target::Right:
          start = addresses[1];
          break;
        case Target::Both:
        case Target::BothAsRight:
          if (addresses[0] == addresses[1]) start = addresses[0];
          break;
      }
      ControllerAddress end = start;
      cost += runPhase(phase, start, end, sink);
      if (phase.target != Target::Right) addresses[0] = end;
      if (phase.target != Target::Left) addresses[1] = end;
    }
    return cost;
  }

  // One phase: the page the controller points into first (it may go on without an address),
  // then the others in order.
  int runPhase(const Phase& phase, ControllerAddress start, ControllerAddress& end,
               ReportSink* sink) {
    int cost = 0;
    const int first =
        start.known && (*phase.cover)[static_cast<std::size_t>(start.page)] != 0 ? start.page : -1;
    const auto one = [&](int page, int continueAt) {
      const std::size_t p = static_cast<std::size_t>(page);
      const std::uint64_t cover = (*phase.cover)[p];
      const std::uint64_t barrier = phase.barrier ? (*phase.barrier)[p] : 0;
      const std::size_t table = static_cast<std::size_t>(phase.memo);
      if (!(FMemoCleared[table] >> page & 1)) {  // a small change looks at few of the tables
        FMemo[table][p].fill(-1);
        FMemoCleared[table] |= 1u << page;
      }
      auto& memo =
          FMemo[table][p][static_cast<std::size_t>(continueAt < 0 ? kColumns : continueAt)];
      if (!sink && memo >= 0) {
        cost += memo >> 8;
        end = {true, page, memo & 0xFF};
        return;
      }
      const PagePlan plan = planPage(cover, barrier, continueAt);
      cost += plan.cost;
      end = {true, page, plan.endColumn()};
      memo = plan.cost << 8 | plan.endColumn();
      if (sink) emit(phase.target, page, plan, *sink);
    };
    if (first >= 0) one(first, start.column);
    for (int page = 0; page < kPages; ++page)
      if (page != first && (*phase.cover)[static_cast<std::size_t>(page)] != 0) one(page, -1);
    return cost;
  }

  void emit(Target target, int page, const PagePlan& plan, ReportSink& sink) const {
    const std::uint8_t* bytes = &FFrame[static_cast<std::size_t>(
        page * kWidth + (target == Target::Right || target == Target::BothAsRight ? kColumns : 0))];
    for (int b = 0; b < plan.count; ++b) {
      const Block& block = plan.blocks[static_cast<std::size_t>(b)];
      if (block.addressed) sink.send(lcdAddressReport(block.start, page));
      for (int done = 0; done < block.length; done += kRun) {
        std::array<std::uint8_t, kMaxWriteBytes> run;
        const int n = std::min(kRun, block.length - done);
        for (int k = 0; k < n; ++k)
          run[static_cast<std::size_t>(k)] = bytes[(block.start + done + k) % kColumns];
        sink.send(lcdWriteReport(true, {run.data(), static_cast<std::size_t>(n)}));
      }
    }
  }

  const PageFrame& FFrame;
  const PageMasks& FLeft;
  const PageMasks& FRight;
  PageMasks FDiffer{}, FBothEither{}, FBothShared{};
  PageMasks FLeftAfterEither{}, FRightAfterEither{}, FLeftAfterShared{}, FRightAfterShared{};
  PageMasks FBothOver{}, FLeftAfterOver{}, FRightAfterOver{}, FBarrierLeftOver{},
      FBarrierRightOver{};
  PageMasks FLeftAgain{}, FRightOnly{};
  PageMasks FBothAllLeft{}, FRightOverLeft{}, FBarrierAllLeft{};
  PageMasks FBothAllRight{}, FLeftOverRight{}, FBarrierAllRight{};
  PageMasks FBothLeftAlike{}, FLeftAfterLeftAlike{}, FRightAfterLeftAlike{};
  PageMasks FBothRightAlike{}, FLeftAfterRightAlike{}, FRightAfterRightAlike{};
  const PageMasks FNone{};
  bool FAnyBoth = false;
  // Per phase table, page and column it goes on from (64: addressed anew): the cost, shifted by 8,
  // and the column the page ends at; -1 while not worked out. A table's page is cleared when it is
  // first looked at (bit p of FMemoCleared[table]).
  std::array<std::array<std::array<int, kColumns + 1>, kPages>, 24> FMemo;
  std::array<std::uint32_t, 24> FMemoCleared{};
};

}  // namespace

void planChanges(const PageFrame& frame, const PageFrame& shadow, std::uint8_t& expander,
                 GlassAddresses& addresses, ReportSink& sink) {
  PageMasks left{}, right{};
  bool any = false;
  for (int page = 0; page < kPages; ++page) {
    const std::size_t start = static_cast<std::size_t>(page * kWidth);
    std::uint64_t masks[2] = {0, 0};
    for (int column = 0; column < kWidth; ++column)
      if (frame[start + static_cast<std::size_t>(column)] !=
          shadow[start + static_cast<std::size_t>(column)])
        masks[column / kColumns] |= std::uint64_t{1} << (column % kColumns);
    left[static_cast<std::size_t>(page)] = masks[0];
    right[static_cast<std::size_t>(page)] = masks[1];
    any = any || masks[0] != 0 || masks[1] != 0;
  }
  if (!any) return;
  Planner(frame, left, right).send(expander, addresses, sink);
}

void planAll(const PageFrame& frame, std::uint8_t& expander, GlassAddresses& addresses,
             ReportSink& sink) {
  PageMasks all;
  all.fill(~std::uint64_t{0});
  Planner(frame, all, all).send(expander, addresses, sink);
}

}  // namespace protocol
