/*
 * Replays output reports on a software panel and keeps the resulting picture in FGlass. A report
 * goes from feed to takeIn, which picks a handler by the report ID; the handler alters the state
 * and returns what visibly changed, and feed adds that to the running stamp. Order matters,
 * because the handlers share state: mode switches gate the write reports, I2C writes set the
 * expander outputs, and those outputs decide which controllers a later LCD write reaches. Rejected
 * reports land in a ring of errors that is turned into text only on request. The free functions at
 * the end build remote-control input reports.
 */
#include "emulator/PanelModel.h"

#include "backends/HexBytes.h"
#include "protocol/Rc5Decoder.h"
#include "protocol/Reports.h"

#include <algorithm>
#include <stdexcept>

namespace emulator {

namespace {

using protocol::kByteCountMask;
using protocol::kExpanderAddressByte;
using protocol::kIicStart;
using protocol::kIicStop;
using protocol::kLcdData;
using protocol::kLedBits;
using protocol::kMaxWriteBytes;
using protocol::kReportIicMode;
using protocol::kReportIicWrite;
using protocol::kReportLcdMode;
using protocol::kReportLcdWrite;
using protocol::kReportRc5;

std::string hexByte(std::uint8_t byte) {
  return "0x" + hid::formatHexBytes(&byte, 1);
}

}  // namespace

PanelModel::Changes& PanelModel::Changes::operator|=(const Changes& other) {
  glass = glass || other.glass;
  leds = leds || other.leds;
  modes = modes || other.modes;
  return *this;
}

PanelModel::Changes PanelModel::feed(std::span<const std::uint8_t> report) {
  // Counted before the report is handled, so that an error recorded on the way carries this
  // report's own number, starting from 1.
  ++FReportsTaken;
  const Changes changes = takeIn(report);
  // Each flag adds 0 or 1, so a counter grows by at most one per report, however many pixels or
  // LEDs changed.
  FStamp.glass += changes.glass;
  FStamp.leds += changes.leds;
  FStamp.modes += changes.modes;
  return changes;
}

PanelModel::Changes PanelModel::changedSince(const Stamp& stamp) const {
  // Compares counters, not pictures: an LED lit by one report and put out by the next moves the
  // counter by two and still reads as changed.
  return {FStamp.glass != stamp.glass, FStamp.leds != stamp.leds, FStamp.modes != stamp.modes};
}

PanelModel::Changes PanelModel::takeIn(std::span<const std::uint8_t> report) {
  Changes changes;
  // The handlers index bytes 0 and 1 and take up to six more without checking the size again, so
  // this test has to come first.
  if (report.size() != kReportLength) {
    addError(report, Fault::Length);
    return changes;
  }
  switch (report[0]) {
    case kReportIicMode:
      switchMode(report, FIicModeOn, changes);
      break;
    case kReportIicWrite:
      changes = iicWrite(report);
      break;
    case kReportLcdMode:
      switchMode(report, FLcdModeOn, changes);
      break;
    case kReportLcdWrite:
      changes = lcdWrite(report);
      break;
    case kReportRc5:
      switchMode(report, FRc5ModeOn, changes);
      break;
    default:
      addError(report, Fault::ReportId, report[0]);
  }
  return changes;
}

void PanelModel::switchMode(std::span<const std::uint8_t> report, bool& mode, Changes& changes) {
  if (report[1] > protocol::kModeOn) {
    addError(report, Fault::ModeSwitch, report[1]);
    return;
  }
  const bool on = report[1] == protocol::kModeOn;
  // Repeating the current setting is accepted but is no change. Switching a function off only
  // blocks later writes; expander outputs, an open transfer and controller RAM stay as they are.
  changes.modes = on != mode;
  mode = on;
}

std::size_t PanelModel::writeByteCount(std::span<const std::uint8_t> report, bool modeOn,
                                       bool lcd) {
  if (!modeOn) {
    addError(report, lcd ? Fault::LcdOff : Fault::IicOff);
    return 0;
  }
  // Byte 1 carries flags beside the count, so they are masked off first. The upper limit keeps the
  // callers' subspan(2, count) inside the report, and 0 is free to mean "rejected" since an empty
  // write is an error too.
  const std::size_t count = report[1] & kByteCountMask;
  if (count == 0 || count > kMaxWriteBytes) {
    addError(report, lcd ? Fault::LcdCount : Fault::IicCount, static_cast<std::uint8_t>(count));
    return 0;
  }
  return count;
}

PanelModel::Changes PanelModel::iicWrite(std::span<const std::uint8_t> report) {
  const std::size_t count = writeByteCount(report, FIicModeOn, false);
  if (count == 0) return {};
  const std::uint8_t flags = report[1];
  std::span<const std::uint8_t> bytes = report.subspan(2, count);
  if (flags & kIicStart) {
    // A start condition: the first byte on the bus addresses the device.
    FExpanderTransferOpen = bytes[0] == kExpanderAddressByte;
    // A start with a foreign address also ends a transfer that was open, so following reports
    // without a start are rejected until the expander is addressed again.
    if (!FExpanderTransferOpen) {
      addError(report, Fault::BusAddress, bytes[0]);
      return {};
    }
    // The address byte is not data. With a count of 1 nothing remains, and the report merely opens
    // the transfer with the outputs unchanged.
    bytes = bytes.subspan(1);
  } else if (!FExpanderTransferOpen) {
    addError(report, Fault::NoTransfer);
    return {};
  }
  // The expander latches each byte it receives onto its outputs.
  const std::uint8_t before = FExpanderOutputs;
  // Only the last byte stays on the outputs, so an LED that flickers within one report is not seen
  // as a change.
  for (std::uint8_t byte : bytes) FExpanderOutputs = byte;
  if (flags & kIicStop) FExpanderTransferOpen = false;
  Changes changes;
  // Going from 0xFF to 0xFE lights LED 1 and counts; going from 0xFF to 0xEF moves only a chip
  // select and does not.
  changes.leds = ((before ^ FExpanderOutputs) & protocol::kAllLeds) != 0;
  return changes;
}

PanelModel::Changes PanelModel::lcdWrite(std::span<const std::uint8_t> report) {
  const std::size_t count = writeByteCount(report, FLcdModeOn, true);
  if (count == 0) return {};
  const bool data = (report[1] & kLcdData) != 0;
  // Read once for the whole report, as only an I2C report can move the chip selects. With both
  // halves selected each byte goes to both; with neither it is dropped without an error.
  const bool selected[2] = {protocol::isHalfSelected(FExpanderOutputs, 0),
                            protocol::isHalfSelected(FExpanderOutputs, 1)};
  Changes changes;
  for (std::uint8_t byte : report.subspan(2, count)) {
    bool unknown = false;
    for (int half = 0; half < 2; ++half) {
      if (!selected[half]) continue;
      Ks0108& chip = FControllers[static_cast<std::size_t>(half)];
      if (data) {
        // Page and column must be read before writeData, which advances the Y address past the
        // byte just written.
        const int page = chip.page();
        const int column = chip.yAddress();
        chip.writeData(byte);
        // The refresh stands left of the || so that it runs even when an earlier byte has already
        // changed the glass; the other way round it would be skipped and FGlass would go stale.
        changes.glass = refreshColumn(half, column, page) || changes.glass;
        continue;
      }
      const bool displayOn = chip.isDisplayOn();
      const int startLine = chip.startLine();
      if (!chip.writeInstruction(byte)) {
        // Only noted here, so that a byte both controllers refuse is recorded as one error, not
        // two.
        unknown = true;
      } else if (chip.isDisplayOn() != displayOn || chip.startLine() != startLine) {
        // Page and Y address instructions leave the picture alone, so the redraw of the half's 512
        // bytes is kept for display and start line changes.
        changes.glass = refreshHalf(half) || changes.glass;
      }
    }
    if (unknown) addError(report, Fault::UnknownInstruction, byte);
  }
  return changes;
}

bool PanelModel::refreshHalf(int half) {
  const Ks0108& chip = FControllers[static_cast<std::size_t>(half)];
  bool changed = false;
  for (int page = 0; page < Ks0108::kPages; ++page) {
    std::uint8_t* glass =
        &FGlass[static_cast<std::size_t>(page * protocol::kWidth + half * Ks0108::kColumns)];
    for (int column = 0; column < Ks0108::kColumns; ++column) {
      // glassByte gives 0 while the display is off, so this loop also blanks the half, and on
      // switching on it brings in data written to RAM meanwhile.
      const std::uint8_t shown = chip.glassByte(page, column);
      changed = changed || glass[column] != shown;
      glass[column] = shown;
    }
  }
  return changed;
}

bool PanelModel::refreshColumn(int half, int column, int ramPage) {
  const Ks0108& chip = FControllers[static_cast<std::size_t>(half)];
  if (!chip.isDisplayOn()) return false;  // its glass stays unlit
  if (chip.startLine() == 0) {
    // The glass shows the RAM as it is (as the frame transfer leaves it): the byte itself.
    std::uint8_t& glass = FGlass[static_cast<std::size_t>(ramPage * protocol::kWidth +
                                                          half * Ks0108::kColumns + column)];
    const std::uint8_t shown = chip.ramByte(ramPage, column);
    const bool changed = glass != shown;
    glass = shown;
    return changed;
  }
  // RAM rows 8 * ramPage .. + 7 are glass rows from (8 * ramPage - start line) mod 64 on: one
  // glass page, or two where the start line is no multiple of 8.
  const int firstRow = (ramPage * 8 - chip.startLine() + Ks0108::kRows) % Ks0108::kRows;
  const int pages = firstRow % 8 == 0 ? 1 : 2;
  bool changed = false;
  for (int i = 0; i < pages; ++i) {
    const int page = (firstRow / 8 + i) % Ks0108::kPages;
    std::uint8_t& glass = FGlass[static_cast<std::size_t>(page * protocol::kWidth +
                                                          half * Ks0108::kColumns + column)];
    const std::uint8_t shown = chip.glassByte(page, column);
    changed = changed || glass != shown;
    glass = shown;
  }
  return changed;
}

bool PanelModel::isLit(int x, int y) const {
  if (x < 0 || x >= protocol::kWidth || y < 0 || y >= protocol::kHeight) {
    throw std::out_of_range("glass pixel outside 128x64");
  }
  // Pixel (5, 20) is bit 4 of byte 2 * 128 + 5 = 261.
  return (FGlass[static_cast<std::size_t>(y / 8 * protocol::kWidth + x)] >> (y % 8) & 0x01) != 0;
}

unsigned PanelModel::litLeds() const {
  unsigned lit = 0;
  for (std::size_t n = 0; n < kLedBits.size(); ++n)
    if ((FExpanderOutputs & kLedBits[n]) == 0) lit |= 1u << n;
  return lit;
}

bool PanelModel::isLedLit(int led) const {
  if (led < 1 || led > static_cast<int>(kLedBits.size())) {
    throw std::out_of_range("LED number outside 1..5");
  }
  return (FExpanderOutputs & kLedBits[static_cast<std::size_t>(led - 1)]) == 0;
}

void PanelModel::addError(std::span<const std::uint8_t> report, Fault fault, std::uint8_t detail) {
  // The slot is taken from the count before it grows, so the 17th error overwrites the first. Only
  // raw values are stored, which keeps feeding free of allocation.
  Error& error = FErrors[FErrorCount % kErrorsKept];
  ++FErrorCount;
  error.report = FReportsTaken;
  error.length = report.size();
  // Clears what the slot's previous error left, as a short report fills only part of the array.
  error.bytes = {};
  std::copy_n(report.begin(), std::min(report.size(), kErrorBytesKept), error.bytes.begin());
  error.fault = fault;
  error.detail = detail;
}

std::vector<std::string> PanelModel::lastErrors() const {
  const std::uint64_t kept = std::min<std::uint64_t>(FErrorCount, kErrorsKept);
  std::vector<std::string> descriptions;
  descriptions.reserve(kept);
  // After 20 errors i runs from 4 to 19 and visits slots 4 to 15, then 0 to 3, which is oldest
  // first.
  for (std::uint64_t i = FErrorCount - kept; i < FErrorCount; ++i)
    descriptions.push_back(describe(FErrors[i % kErrorsKept]));
  return descriptions;
}

std::string PanelModel::describe(const Error& error) {
  const std::string length = std::to_string(error.length);
  const std::string count = std::to_string(error.detail);
  const std::string most = std::to_string(kMaxWriteBytes);
  std::string what;
  switch (error.fault) {
    case Fault::Length:
      what = "report of " + length + " bytes, not " + std::to_string(kReportLength);
      break;
    case Fault::ReportId:
      what = "unknown report ID " + hexByte(error.detail);
      break;
    case Fault::ModeSwitch:
      what = "mode switch " + hexByte(error.detail) + " is neither 0x01 (on) nor 0x00 (off)";
      break;
    case Fault::IicOff:
      what = "I2C write while the I2C function is off";
      break;
    case Fault::LcdOff:
      what = "LCD write while the LCD function is off";
      break;
    case Fault::IicCount:
      what = "I2C write of " + count + " bytes; 1.." + most + " fit in a report";
      break;
    case Fault::LcdCount:
      what = "LCD write of " + count + " bytes; 1.." + most + " fit in a report";
      break;
    case Fault::BusAddress:
      what = "I2C write to bus address byte " + hexByte(error.detail) + "; only the expander (" +
             hexByte(kExpanderAddressByte) + ") is on the bus";
      break;
    case Fault::NoTransfer:
      what = "I2C write without a start condition while no transfer is under way";
      break;
    case Fault::UnknownInstruction:
      what = "unknown controller instruction " + hexByte(error.detail);
      break;
  }
  // The stored length may exceed the bytes kept, so it is capped here, and the dots mark the cut.
  std::string bytes =
      hid::formatHexBytes(error.bytes.data(), std::min(error.length, kErrorBytesKept));
  if (error.length > kErrorBytesKept) bytes += " ...";
  return "report " + std::to_string(error.report) + " [" + bytes + "]: " + what;
}

std::array<std::uint8_t, PanelModel::kReportLength> rc5InputReport(int address, int command,
                                                                   bool toggle) {
  if (address < 0 || address > 31) {
    throw std::invalid_argument("RC5 address " + std::to_string(address) + " outside 0..31");
  }
  if (command < 0 || command > 127) {
    throw std::invalid_argument("RC5 command " + std::to_string(command) + " outside 0..127");
  }
  std::array<std::uint8_t, PanelModel::kReportLength> report{};
  report[0] = kReportRc5;
  // The command is split over two bytes: 70 leaves 6 here and clears the field bit below, while 6
  // gives the same byte with the field bit set. With address 5 and the toggle on, byte 2 is 0x25
  // for 70 and 0x65 for 6.
  report[1] = static_cast<std::uint8_t>(command & protocol::kRc5CommandMask);
  const bool fieldBit = (command & protocol::kRc5ExtendedCommandBit) == 0;
  report[2] = static_cast<std::uint8_t>(address | (toggle ? protocol::kRc5ToggleBit : 0) |
                                        (fieldBit ? protocol::kRc5FieldBit : 0));
  return report;
}

// Only reads the panel: the report goes from panel to host, so it does not count among the reports
// taken.
std::optional<std::array<std::uint8_t, PanelModel::kReportLength>> receivedRc5Report(
    const PanelModel& panel, int address, int command, bool toggle) {
  const auto report = rc5InputReport(address, command, toggle);  // checks the arguments first
  if (!panel.isRc5ModeOn()) return std::nullopt;
  return report;
}

}  // namespace emulator
