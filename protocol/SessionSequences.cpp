/*
 * Turns lists of session steps into panel reports. The lists are constant arrays, reached through
 * a lookup by product ID or through the exported spans, and one loop handles their steps strictly
 * in order. The caller's expander byte runs through the whole loop, so a step that changes it
 * affects what later steps start from.
 */
#include "protocol/SessionSequences.h"

#include "protocol/Expander.h"
#include "protocol/FrameTransfer.h"
#include "protocol/Ks0108.h"
#include "protocol/PanelIds.h"
#include "protocol/Reports.h"

#include <array>

namespace protocol {

namespace {

using enum SessionStep;

// 07C0:1500 needs only its receiver; its LCD and bus work as it powers up.
constexpr SessionStep kAttach1500[] = {ReceiverOn};
// xxxx:1501 needs its LCD function, the display and its I2C bus switched on.
constexpr SessionStep kModes1501[] = {LcdModeOn, DisplayOn, BusModeOn};
constexpr SessionStep kAttach1501[] = {ReceiverOn, LcdModeOn, DisplayOn, BusModeOn};

constexpr PanelKind kKinds[] = {
    {kPanelProduct, kAttach1500, {}},
    {kPanelProductAnyVendor, kAttach1501, kModes1501},
};

constexpr SessionStep kRestore[] = {WriteExpander, RefreshAll};
// The blanking and LED steps need the LCD function and the bus, so both modes go off last.
constexpr SessionStep kEnd[] = {BlankAll, LedsOff, BusModeOff, LcdModeOff};

// An instruction reaches only the selected controllers, so the selection must come first. Both
// stay selected in the expander byte afterwards.
constexpr SessionStep kGlassOff[] = {SelectBoth, DisplayOff};
constexpr SessionStep kGlassOn[] = {SelectBoth, DisplayOn};

const PageFrame kBlank{};

}  // namespace

const std::span<const SessionStep> kRestoreSequence = kRestore;
const std::span<const SessionStep> kEndSequence = kEnd;
const std::span<const SessionStep> kDisplayOffSequence = kGlassOff;
const std::span<const SessionStep> kDisplayOnSequence = kGlassOn;

// Compares the product ID alone. The result points into a static table, so it stays valid and the
// caller must not free it.
const PanelKind* panelKind(std::uint16_t productId) {
  for (const PanelKind& kind : kKinds)
    if (kind.productId == productId) return &kind;
  return nullptr;
}

void runSequence(std::span<const SessionStep> steps, std::uint8_t& expander, SessionPicture picture,
                 ReportSink& sink, GlassAddresses* addresses) {
  for (const SessionStep step : steps) {
    switch (step) {
      case ReceiverOn:
        sink.send(rc5ModeReport(true));
        break;
      case LcdModeOn:
        sink.send(lcdModeReport(true));
        break;
      case DisplayOn: {
        const std::array<std::uint8_t, 1> displayOn = {kDisplayOn};
        // With the data flag clear, byte 1 is just the count: 0 + 1 = 0x01.
        sink.send(lcdWriteReport(false, displayOn));
        break;
      }
      case DisplayOff: {
        const std::array<std::uint8_t, 1> displayOff = {kDisplayOff};
        sink.send(lcdWriteReport(false, displayOff));
        break;
      }
      case SelectBoth:
        setExpander(withBothHalvesSelected(expander), expander, sink);
        break;
      case BusModeOn:
        sink.send(iicModeReport(true));
        break;
      case WriteExpander:
        // Sent unconditionally, because a panel plugged in again may not hold the byte that the
        // session remembers.
        sink.send(expanderWriteReport(expander));
        break;
      case RefreshAll:
        // A ColorGrid takes the full transfer even when addresses are given. The picture pointer
        // is dereferenced here only, so it must not be null when the steps include RefreshAll.
        if (addresses && std::holds_alternative<const PageFrame*>(picture))
          planAll(*std::get<const PageFrame*>(picture), expander, *addresses, sink);
        else
          std::visit([&](const auto* frame) { transferAll(*frame, expander, sink); }, picture);
        break;
      case BlankAll:
        if (addresses)
          planAll(kBlank, expander, *addresses, sink);
        else
          transferAll(kBlank, expander, sink);
        break;
      case LedsOff:
        setExpander(withLedBits(expander, kAllLeds, false), expander, sink);
        break;
      case BusModeOff:
        sink.send(iicModeReport(false));
        break;
      case LcdModeOff:
        sink.send(lcdModeReport(false));
        break;
    }
  }
}

}  // namespace protocol
