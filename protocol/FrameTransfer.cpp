/*
 * Turns a picture into the reports that put it on the glass, either whole or only where it differs
 * from a shadow. Both ways fill a dirty map, which one template walks page by page, cutting the
 * marked bytes into runs within one half. Each run has its half selected through the expander, an
 * address where one is needed, then its data. The caller's expander byte carries the selection
 * from one transfer to the next.
 */
#include "protocol/FrameTransfer.h"

#include "protocol/Expander.h"
#include "protocol/Ks0108.h"
#include "protocol/Reports.h"

#include <array>
#include <cstring>

namespace protocol {

namespace {

// One flag per column byte, column by column: column c, page p at c * kPages + p.
using DirtyMap = std::array<bool, kWidth * kPages>;

// Compares colour values, not lit states: a pixel going from 1 to 2 stays unlit but still marks
// its byte. One differing row settles the byte, hence the break.
void markChanges(const ColorGrid& frame, const ColorGrid& shadow, DirtyMap& dirty) {
  for (int page = 0; page < kPages; ++page)
    for (int column = 0; column < kWidth; ++column)
      for (int r = 0; r < 8; ++r)
        if (frame.at(column, 8 * page + r) != shadow.at(column, 8 * page + r)) {
          dirty[column * kPages + page] = true;
          break;
        }
}

void markChanges(const PageFrame& frame, const PageFrame& shadow, DirtyMap& dirty) {
  for (int page = 0; page < kPages; ++page) {
    const std::size_t start = static_cast<std::size_t>(page * kWidth);
    // Most frames change little: whole pages that are equal are passed over at once.
    if (std::memcmp(&frame[start], &shadow[start], kWidth) == 0) continue;
    for (int column = 0; column < kWidth; ++column)
      if (frame[start + static_cast<std::size_t>(column)] !=
          shadow[start + static_cast<std::size_t>(column)])
        dirty[column * kPages + page] = true;
  }
}

// Row r of the page becomes bit r, the top row lowest: with only rows 0 and 3 lit the byte is
// 0x09.
std::uint8_t columnByte(const ColorGrid& frame, int column, int page) {
  std::uint8_t byte = 0;
  for (int r = 0; r < 8; ++r)
    if (frame.at(column, 8 * page + r) == 0) byte |= static_cast<std::uint8_t>(1 << r);
  return byte;
}

std::uint8_t columnByte(const PageFrame& frame, int column, int page) {
  return frame[static_cast<std::size_t>(page * kWidth + column)];
}

// Sends the bytes the map marks. A full refresh addresses each half at its column 0 when it is
// selected; otherwise every run is addressed. The same for both forms of a picture.
template <typename Picture>
void transfer(const Picture& frame, const DirtyMap& dirty, bool fullRefresh, std::uint8_t& expander,
              ReportSink& sink) {
  // Matches no half, so the first run is always addressed, even when the expander already selects
  // its half.
  int lastHalf = -1;  // none yet in this transfer
  for (int page = 0; page < kPages; ++page) {
    int resumeColumn = 0;
    for (int column = 0; column < kWidth; ++column) {
      if (column < resumeColumn || !dirty[column * kPages + page]) continue;
      const int half = halfOfColumn(column);
      std::array<std::uint8_t, kMaxWriteBytes> run;
      std::size_t n = 0;
      // A run ends at an unmarked column, at the edge of the half or at kMaxWriteBytes, whichever
      // comes first.
      for (; n < kMaxWriteBytes; ++n) {
        const int b = column + static_cast<int>(n);
        if (halfOfColumn(b) != half || !dirty[b * kPages + page]) break;
        run[n] = columnByte(frame, b, page);
      }
      resumeColumn = column + static_cast<int>(n);
      // Selected before the address and the data, since those reach only the controller that is
      // selected.
      if (half != lastHalf) setExpander(withHalfSelected(expander, half), expander, sink);
      if (!fullRefresh) {
        sink.send(lcdAddressReport(columnInHalf(column), page));
      } else if (half != lastHalf) {
        // With every byte marked, a half is entered at its column 0, and the controller's own
        // column counter places the runs that follow. The half changes twice a page, so eight
        // pages take 16 addresses.
        sink.send(lcdAddressReport(0, page));
      }
      sink.send(lcdWriteReport(true, {run.data(), n}));
      lastHalf = half;
    }
  }
}

// The shadow is only read; bringing it up to date after the transfer is left to the caller.
template <typename Picture>
void changesOnly(const Picture& frame, const Picture& shadow, std::uint8_t& expander,
                 ReportSink& sink) {
  DirtyMap dirty;
  dirty.fill(false);
  markChanges(frame, shadow, dirty);
  transfer(frame, dirty, false, expander, sink);
}

template <typename Picture>
void everything(const Picture& frame, std::uint8_t& expander, ReportSink& sink) {
  DirtyMap dirty;
  dirty.fill(true);
  transfer(frame, dirty, true, expander, sink);
}

}  // namespace

void transferChanges(const ColorGrid& frame, const ColorGrid& shadow, std::uint8_t& expander,
                     ReportSink& sink) {
  changesOnly(frame, shadow, expander, sink);
}

void transferAll(const ColorGrid& frame, std::uint8_t& expander, ReportSink& sink) {
  everything(frame, expander, sink);
}

void transferChanges(const PageFrame& frame, const PageFrame& shadow, std::uint8_t& expander,
                     ReportSink& sink) {
  changesOnly(frame, shadow, expander, sink);
}

void transferAll(const PageFrame& frame, std::uint8_t& expander, ReportSink& sink) {
  everything(frame, expander, sink);
}

// Equal outputs send nothing, so further runs in the same half cost no expander report. This
// relies on expander matching the real outputs: a stale value would skip a selection that is
// needed.
void setExpander(std::uint8_t outputs, std::uint8_t& expander, ReportSink& sink) {
  if (outputs == expander) return;
  expander = outputs;
  sink.send(expanderWriteReport(outputs));
}

}  // namespace protocol
