/*
 * Switches the panel's modes around a session by handing reports to the sink in a fixed order.
 */
#include "protocol/PanelModes.h"

#include "protocol/Expander.h"
#include "protocol/FrameTransfer.h"
#include "protocol/PanelIds.h"
#include "protocol/Reports.h"

namespace protocol {

void switchOnLcdAndBus(std::uint16_t productId, ReportSink& sink) {
  if (productId != kPanelProductAnyVendor) return;
  sink.send(lcdModeReport(true));
  const std::uint8_t displayOn[] = {kDisplayOn};
  sink.send(lcdWriteReport(false, displayOn));
  sink.send(iicModeReport(true));
}

void switchOff(ColorGrid& scratch, std::uint8_t& expander, ReportSink& sink) {
  scratch.fill(0xFFFFFF);
  transferAll(scratch, expander, sink);
  // Starts from the byte transferAll left in expander. The LEDs are changed by an I2C write, so
  // this comes before the bus mode goes off.
  setExpander(withLedBits(expander, kAllLeds, false), expander, sink);
  sink.send(iicModeReport(false));
  sink.send(lcdModeReport(false));
}

}  // namespace protocol
