#pragma once

#include "protocol/ColorGrid.h"
#include "protocol/PageFrame.h"
#include "protocol/ReportPlanner.h"
#include "protocol/ReportSink.h"

#include <cstdint>
#include <span>
#include <variant>

// What a host sends the panel around a session, written as data: the steps of each sequence, one
// table per product kind, and one engine that turns steps into reports. A host (the component,
// the panel core) chooses when a sequence runs; what it sends is here, once. The engine keeps no
// state of its own: call it from one thread at a time for one panel.
namespace protocol {

enum class SessionStep : std::uint8_t {
  ReceiverOn,     // 0C 01: the RC5 receiver on
  LcdModeOn,      // 04 01: the LCD function on
  DisplayOn,      // 05 01 3F: the selected column controllers' display on
  DisplayOff,     // 05 01 3E: the selected column controllers' display off (memory kept)
  SelectBoth,     // both column controllers selected on the expander (for an instruction to both)
  BusModeOn,      // 01 01: the I2C function (the expander's bus) on
  WriteExpander,  // the session's expander byte (LEDs, chip selects), whatever the panel holds
  RefreshAll,     // the session's picture, every column byte (a full refresh)
  BlankAll,       // every column byte unlit (a full refresh of white); the picture is kept
  LedsOff,        // the LED bits set: written when that changes the expander byte
  BusModeOff,     // 01 00
  LcdModeOff,     // 04 00
};

// The sequences of one kind of panel, told by the product ID of its special-mode interface.
struct PanelKind {
  std::uint16_t productId;
  // Sent when a host takes the panel.
  std::span<const SessionStep> attach;
  // The modes that the kind needs switched on, sent again on later device changes while the
  // panel is held by a host that follows every device change of the system (the component).
  std::span<const SessionStep> modes;
};

// The kind with this product ID; null for a product that is not the panel.
const PanelKind* panelKind(std::uint16_t productId);

// Sent after the attach sequence to a panel that comes while a host already holds a picture and
// LEDs for it (it was plugged in again, or came late): it starts from its power-up state (both
// controllers selected, LEDs dark, blank memory).
extern const std::span<const SessionStep> kRestoreSequence;
// Sent before a host lets the panel go: the glass blank, the LEDs dark, the modes off. The
// receiver stays on.
extern const std::span<const SessionStep> kEndSequence;

// Switches the glass off, keeping what it shows, and on again: both controllers at once.
extern const std::span<const SessionStep> kDisplayOffSequence;
extern const std::span<const SessionStep> kDisplayOnSequence;

// The session's picture as RefreshAll sends it, in either form.
using SessionPicture = std::variant<const ColorGrid*, const PageFrame*>;

// Sends the steps' reports to the sink in order. Expander is the session's expander byte: steps
// that write it update it first. Picture is what RefreshAll sends. With Addresses given, the
// pictures of RefreshAll and BlankAll go out as the report planner plans them (a one-bit picture
// only), from and updating those controller addresses; without, as the full refresh sends them.
void runSequence(std::span<const SessionStep> steps, std::uint8_t& expander, SessionPicture picture,
                 ReportSink& sink, GlassAddresses* addresses = nullptr);

}  // namespace protocol
