#pragma once

#include "protocol/ColorGrid.h"
#include "protocol/ReportSink.h"

#include <cstdint>

// The special-mode interface's modes around a session with the panel: switched on after it is
// attached, off (glass blank, LEDs dark) before it is let go. Like the frame transfer, these only
// hand reports to the sink; call them from one thread at a time for one panel.
namespace protocol {

// What the 0x1501 kind needs besides the remote-control receiver: its LCD mode, the display on,
// and its I2C bus mode. Sends nothing for another product.
void switchOnLcdAndBus(std::uint16_t productId, ReportSink& sink);

// Leaves the panel blank and dark: a full refresh of white (Scratch is overwritten for it), the
// LEDs off, then the I2C and LCD modes off. Expander is updated as the transfer writes it.
void switchOff(ColorGrid& scratch, std::uint8_t& expander, ReportSink& sink);

}  // namespace protocol
