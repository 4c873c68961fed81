#pragma once

#include "protocol/Expander.h"
#include "protocol/PageFrame.h"
#include "protocol/ReportSink.h"

#include <array>
#include <cstdint>

// Bringing a one-bit picture onto the glass in the fewest reports. A report is one USB
// transaction on the panel, so the count of reports is the time a change takes.
//
// What the reports can do: a data write puts one to six bytes into every selected controller at
// its Y address, which counts up after each byte (from 63 back to 0, the page staying); an address
// command sets the selected controllers' page and Y address (and start line 0); an expander write
// selects the left controller, the right one or both. The planner covers the changed bytes of each
// page with blocks, each one address command and its bytes six to a data write; the bytes between
// two changed ones are written again with what the glass already shows where that is cheaper than
// a new address. A block that starts where a controller's address already points needs no address
// command. Each controller is selected once in a transfer, all its pages at a stretch, the one
// already selected first; bytes that are the same in both halves may go to both controllers at
// once (all of them, only those that one half changes, or also one half's bytes over the other's
// where that one is written again afterwards), and one address command may set both controllers
// for a page they both write. Of the orders and groupings this allows, the one with the fewest
// reports is sent; a plan is never longer than 194 reports (every byte of both halves). On small
// changes no plan is longer than the shortest a search of every report sequence finds
// (tests/protocol/ReportPlannerTest.cpp).
//
// Pure functions: no I/O, no locking; call them from one thread at a time for one panel.
namespace protocol {

// Where a column controller writes its next data byte, as far as the host knows. Unknown after
// the panel is taken (the controllers keep whatever address they had); known after the planner
// has written to the controller. A known address also means that the start line is 0, which every
// address command sets.
struct ControllerAddress {
  bool known = false;
  int page = 0;    // 0..7
  int column = 0;  // the Y address, 0..63
  bool operator==(const ControllerAddress&) const = default;
};

// The two controllers' addresses, left (columns 0..63) then right (columns 64..127).
using GlassAddresses = std::array<ControllerAddress, 2>;

// Sends the reports that change the glass from Shadow (what it shows) to Frame. Expander is the
// byte on the expander's outputs and Addresses the controllers' addresses; both are updated as the
// reports are handed out. Sends nothing when the pictures are equal.
void planChanges(const PageFrame& frame, const PageFrame& shadow, std::uint8_t& expander,
                 GlassAddresses& addresses, ReportSink& sink);

// Sends every column byte of Frame, for a glass whose contents are not known.
void planAll(const PageFrame& frame, std::uint8_t& expander, GlassAddresses& addresses,
             ReportSink& sink);

}  // namespace protocol
