#pragma once

// The fewest reports that any plan can bring a change onto the glass in, from below: a count that
// no sequence of reports can beat, to hold the report planner's plans against on whole recorded
// workloads, where the search of every plan (tests/protocol/ReportPlannerTest.cpp) cannot run.
//
// The reports are those the planner and the search use: expander writes that select the left
// controller, the right one or both; address commands (to every selected controller); data writes
// of one to six bytes to every selected controller, both controllers together only while they
// point at the same page and column. Then every address command and every data write is about one
// page, and the reports of a page are at least each of:
//
// - for each controller, the cheapest cover of its changed bytes of the page by blocks of
//   consecutive columns (counting on from 63 to 0), a block costing its address command and a data
//   write for every six bytes; a controller's first block needs no address command where its
//   address is known and on this page (it may go on from there). Every data write to a controller
//   goes on from its last address, so its writes in the page form such blocks;
// - an address command, unless every controller with changes in the page already points into it,
//   and a data write for every six data bytes the page needs: one for each changed byte, but one
//   for a column that both controllers change to the same byte.
//
// The expander is written at least once where a half with changes is not selected at the start.
// The sum is a lower bound, not always reached: where the halves need different bytes in the same
// pages it leaves out that they cannot share the writes (a full picture of two different halves
// needs 193 reports, the bound says 185).
//
// Plain functions, no state.

#include "protocol/Expander.h"
#include "protocol/PageFrame.h"
#include "protocol/ReportPlanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace planbound {

constexpr int kColumns = protocol::kHalfWidth;
constexpr int kRun = static_cast<int>(protocol::kMaxWriteBytes);

inline int dataWrites(int bytes) {
  return (bytes + kRun - 1) / kRun;
}

// The cheapest blocks over the columns of Changed (bit c: column c of one controller's page):
// each block an address command and a data write for every six of its columns; one block from
// column GoOn (0..63; -1: none) needs no address command. Blocks of a cheapest cover can be taken
// apart (a block cut short where it meets the next costs no more), so the circle of columns can
// be cut where one of them starts: at a changed column, or at GoOn, and the blocks laid along the
// cut line, found by dynamic programming over its columns.
inline int cheapestCover(std::uint64_t changed, int goOn) {
  if (changed == 0) return 0;
  constexpr int kNever = 1 << 20;
  int best = kNever;
  const auto along = [&](int cut, bool freeFirst) {
    const std::uint64_t line = std::rotr(changed, cut);
    std::array<int, kColumns + 1> cost;  // cost[i]: the changed columns of 0..i-1 covered
    cost[0] = 0;
    for (int i = 1; i <= kColumns; ++i) {
      if (!(line >> (i - 1) & 1)) {
        cost[static_cast<std::size_t>(i)] = cost[static_cast<std::size_t>(i - 1)];
        continue;
      }
      int value = kNever;
      for (int j = 0; j < i; ++j) {  // a block over columns j..i-1
        const bool free = freeFirst && j == 0;
        if (!free && !(line >> j & 1)) continue;  // a block may as well start on a changed byte
        value =
            std::min(value, cost[static_cast<std::size_t>(j)] + (free ? 0 : 1) + dataWrites(i - j));
      }
      cost[static_cast<std::size_t>(i)] = value;
    }
    best = std::min(best, cost[kColumns]);
  };
  for (int cut = 0; cut < kColumns; ++cut)
    if (changed >> cut & 1) along(cut, false);
  if (goOn >= 0) along(goOn, true);
  return best;
}

// At least as many reports as the fewest that change the glass from Shadow to Frame, with
// Expander on the expander's outputs and the controllers at Addresses.
inline int fewestReports(const protocol::PageFrame& frame, const protocol::PageFrame& shadow,
                         std::uint8_t expander, const protocol::GlassAddresses& addresses) {
  int total = 0;
  std::array<bool, 2> changedHalf{};
  for (int page = 0; page < protocol::kPages; ++page) {
    std::array<std::uint64_t, 2> changed{};
    int alike = 0;
    for (int column = 0; column < kColumns; ++column) {
      const std::size_t left = static_cast<std::size_t>(page * protocol::kWidth + column);
      const std::size_t right = left + kColumns;
      const bool leftChanged = frame[left] != shadow[left];
      const bool rightChanged = frame[right] != shadow[right];
      if (leftChanged) changed[0] |= std::uint64_t{1} << column;
      if (rightChanged) changed[1] |= std::uint64_t{1} << column;
      if (leftChanged && rightChanged && frame[left] == frame[right]) ++alike;
    }
    int reports = 0;
    bool addressNeeded = false;
    for (std::size_t half = 0; half < 2; ++half) {
      if (changed[half] == 0) continue;
      changedHalf[half] = true;
      const protocol::ControllerAddress& at = addresses[half];
      const bool here = at.known && at.page == page;
      addressNeeded = addressNeeded || !here;
      reports = std::max(reports, cheapestCover(changed[half], here ? at.column : -1));
    }
    const int bytes = std::popcount(changed[0]) + std::popcount(changed[1]) - alike;
    if (bytes > 0) reports = std::max(reports, (addressNeeded ? 1 : 0) + dataWrites(bytes));
    total += reports;
  }
  const bool leftSelected = (expander & protocol::kChipSelectLeft) != 0;
  const bool rightSelected = (expander & protocol::kChipSelectRight) != 0;
  if ((changedHalf[0] && !leftSelected) || (changedHalf[1] && !rightSelected)) ++total;
  return total;
}

}  // namespace planbound
