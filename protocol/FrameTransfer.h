#pragma once

#include "protocol/ColorGrid.h"
#include "protocol/PageFrame.h"
#include "protocol/ReportSink.h"

#include <cstdint>

// Bringing a picture onto the panel's glass: the LCD write reports for the column bytes to send,
// and the expander writes that select the column controller they go to. A column byte is the
// eight pixels of one column in one page, bit r for row 8 * page + r, set where the pixel is lit.
// Bytes go out page by page, left to right, in runs of up to six consecutive bytes of one half.
// The functions only compute reports and hand them to the sink: no I/O, no allocation, no locking;
// call them from one thread at a time for one panel.
namespace protocol {

// Sends the column bytes in which Frame differs from Shadow (a byte differs when any of its eight
// pixels' values differ). Each run is addressed by its own instruction report (start line, Y
// address, page). Expander is the byte on the expander's outputs; a controller is selected by
// writing it with the half's chip select, and Expander is updated before that report is handed
// out. Sends nothing when the pictures are equal.
void transferChanges(const ColorGrid& frame, const ColorGrid& shadow, std::uint8_t& expander,
                     ReportSink& sink);

// Sends every column byte of Frame: the full refresh. Each half is selected and addressed to its
// column 0 once a page, and the runs follow on from each other.
void transferAll(const ColorGrid& frame, std::uint8_t& expander, ReportSink& sink);

// The same for a one-bit picture in the glass's layout: a column byte differs when its bits do.
// Both forms of a picture give the same reports for the same lit pixels.
void transferChanges(const PageFrame& frame, const PageFrame& shadow, std::uint8_t& expander,
                     ReportSink& sink);
void transferAll(const PageFrame& frame, std::uint8_t& expander, ReportSink& sink);

// Sets the expander's outputs (LEDs and chip selects) to Outputs: when they differ from Expander,
// Expander is updated and its write handed out; nothing is sent when they are equal.
void setExpander(std::uint8_t outputs, std::uint8_t& expander, ReportSink& sink);

}  // namespace protocol
