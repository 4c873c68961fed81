/*
 * Plays the panel's side of the report interface: output reports go in, and the picture, LEDs and
 * mode switches they produce can be read back. Each report is dispatched on its ID byte to a mode
 * switch, an I2C write or an LCD write. I2C writes set the expander outputs, two of which select
 * the column controllers that later LCD writes reach, so the order is modes on, chip selects, then
 * LCD bytes. One mutex guards this state: the public entry points take it, and the private helpers
 * rely on it being held.
 */
#include "VirtualPanel.h"

#include "HexBytes.h"
#include "protocol/Rc5Decoder.h"
#include "protocol/Reports.h"

#include <stdexcept>

namespace emulator {

namespace {

using protocol::kByteCountMask;
using protocol::kChipSelectLeft;
using protocol::kChipSelectRight;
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

constexpr QRgb kLit = 0xFF000000;
constexpr QRgb kUnlit = 0xFFFFFFFF;

std::string hexByte(quint8 byte) {
  return "0x" + hid::formatHexBytes(&byte, 1);
}

}  // namespace

void VirtualPanel::feed(std::span<const quint8> report) {
  // A copy is called rather than the member, so another thread may replace the listener during the
  // call. std::mutex is not recursive, so calling it under the lock would deadlock a listener that
  // queries the panel.
  std::function<void()> listener;
  {
    std::lock_guard lock(FMutex);
    takeIn(report);
    listener = FChangeListener;
  }
  if (listener) listener();
}

void VirtualPanel::setChangeListener(std::function<void()> listener) {
  std::lock_guard lock(FMutex);
  FChangeListener = std::move(listener);
}

void VirtualPanel::takeIn(std::span<const quint8> report) {
  // Counts malformed reports too and comes before any addError, so the number in an error text is
  // the report's 1-based position since power-up.
  ++FReportsTaken;
  if (FKeepsReportLog) FReportLog.emplace_back(report.begin(), report.end());
  // The handlers index the report without further checks and rely on this: two header bytes plus
  // at most six payload bytes fill exactly eight.
  if (report.size() != kReportLength) {
    addError(report, "report of " + std::to_string(report.size()) + " bytes, not " +
                         std::to_string(kReportLength));
    return;
  }
  switch (report[0]) {
    case kReportIicMode:
      switchMode(report, FIicModeOn);
      break;
    case kReportIicWrite:
      iicWrite(report);
      break;
    case kReportLcdMode:
      switchMode(report, FLcdModeOn);
      break;
    case kReportLcdWrite:
      lcdWrite(report);
      break;
    case kReportRc5:
      switchMode(report, FRc5ModeOn);
      break;
    default:
      addError(report, "unknown report ID " + hexByte(report[0]));
  }
}

// The caller passes the switch to change by reference. A bad value leaves it as it was, and
// switching a function off keeps the expander outputs, the display RAM and an open I2C transfer.
void VirtualPanel::switchMode(std::span<const quint8> report, bool& mode) {
  if (report[1] > protocol::kModeOn) {
    addError(report, "mode switch " + hexByte(report[1]) + " is neither 0x01 (on) nor 0x00 (off)");
    return;
  }
  mode = report[1] == protocol::kModeOn;
}

std::size_t VirtualPanel::writeByteCount(std::span<const quint8> report, bool modeOn,
                                         const std::string& function) {
  if (!modeOn) {
    addError(report, function + " write while the " + function + " function is off");
    return 0;
  }
  // Byte 1 holds the count together with flag bits, so it is masked first. Since 0 is never a
  // valid count, it doubles as the failure result.
  const std::size_t count = report[1] & kByteCountMask;
  if (count == 0 || count > kMaxWriteBytes) {
    addError(report, function + " write of " + std::to_string(count) + " bytes; 1.." +
                         std::to_string(kMaxWriteBytes) + " fit in a report");
    return 0;
  }
  return count;
}

void VirtualPanel::iicWrite(std::span<const quint8> report) {
  const std::size_t count = writeByteCount(report, FIicModeOn, "I2C");
  if (count == 0) return;
  const quint8 flags = report[1];
  std::span<const quint8> bytes = report.subspan(2, count);
  // With a start, a count of 2 means the address byte and one output byte. A count of 1 only opens
  // the transfer and leaves the outputs alone. A wrong address also ends a transfer that was still
  // open.
  if (flags & kIicStart) {
    // A start condition: the first byte on the bus addresses the device.
    FExpanderTransferOpen = bytes[0] == kExpanderAddressByte;
    if (!FExpanderTransferOpen) {
      addError(report, "I2C write to bus address byte " + hexByte(bytes[0]) +
                           "; only the expander (" + hexByte(kExpanderAddressByte) +
                           ") is on the bus");
      return;
    }
    bytes = bytes.subspan(1);
  } else if (!FExpanderTransferOpen) {
    addError(report, "I2C write without a start condition while no transfer is under way");
    return;
  }
  // The expander latches each byte it receives onto its outputs.
  for (quint8 byte : bytes) FExpanderOutputs = byte;
  // Without a stop the transfer stays open, and the next report may carry output bytes alone, with
  // no address byte.
  if (flags & kIicStop) FExpanderTransferOpen = false;
}

void VirtualPanel::lcdWrite(std::span<const quint8> report) {
  const std::size_t count = writeByteCount(report, FLcdModeOn, "LCD");
  if (count == 0) return;
  const bool data = (report[1] & kLcdData) != 0;
  // Both halves can be selected at once, as they are by the power-up outputs 0xFF, and each byte
  // then goes to both. With neither selected the bytes are dropped without an error.
  const bool selected[2] = {(FExpanderOutputs & kChipSelectLeft) != 0,
                            (FExpanderOutputs & kChipSelectRight) != 0};
  for (quint8 byte : report.subspan(2, count)) {
    // Collected over both halves, so a byte that both controllers refuse counts as one error, not
    // two.
    bool unknown = false;
    for (int half = 0; half < 2; ++half) {
      if (!selected[half]) continue;
      if (data) {
        FControllers[half].writeData(byte);
      } else if (!FControllers[half].writeInstruction(byte)) {
        unknown = true;
      }
    }
    if (unknown) addError(report, "unknown controller instruction " + hexByte(byte));
  }
}

void VirtualPanel::addError(std::span<const quint8> report, const std::string& what) {
  ++FErrorCount;
  FLastErrors.push_back("report " + std::to_string(FReportsTaken) + " [" +
                        hid::formatHexBytes(report.data(), report.size()) + "]: " + what);
  if (FLastErrors.size() > kErrorsKept) FLastErrors.pop_front();
}

QImage VirtualPanel::glass() const {
  // Rendering from a snapshot keeps the lock short and stops a report fed meanwhile from mixing
  // two states in one picture.
  std::array<Ks0108, 2> controllers;
  {
    std::lock_guard lock(FMutex);
    controllers = FControllers;
  }
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int page = 0; page < Ks0108::kPages; ++page) {
    std::array<quint8, kWidth> rows;  // the page's eight glass rows, one byte per column
    for (int x = 0; x < kWidth; ++x) {
      // Column 70, for example, is column 6 of the right controller.
      rows[x] = controllers[x / Ks0108::kColumns].glassByte(page, x % Ks0108::kColumns);
    }
    for (int bit = 0; bit < 8; ++bit) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(page * 8 + bit));
      for (int x = 0; x < kWidth; ++x) line[x] = (rows[x] >> bit) & 0x01 ? kLit : kUnlit;
    }
  }
  return image;
}

bool VirtualPanel::isLit(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
    throw std::out_of_range("glass pixel outside 128x64");
  }
  std::lock_guard lock(FMutex);
  return FControllers[x / Ks0108::kColumns].glassPixel(x % Ks0108::kColumns, y);
}

bool VirtualPanel::isLedLit(int led) const {
  if (led < 1 || led > static_cast<int>(kLedBits.size())) {
    throw std::out_of_range("LED number outside 1..5");
  }
  std::lock_guard lock(FMutex);
  // Active low: outputs 0x7F light LED 5 alone, and the power-up value 0xFF leaves all five dark.
  return (FExpanderOutputs & kLedBits[led - 1]) == 0;
}

quint8 VirtualPanel::expanderOutputs() const {
  std::lock_guard lock(FMutex);
  return FExpanderOutputs;
}

bool VirtualPanel::isIicModeOn() const {
  std::lock_guard lock(FMutex);
  return FIicModeOn;
}

bool VirtualPanel::isLcdModeOn() const {
  std::lock_guard lock(FMutex);
  return FLcdModeOn;
}

bool VirtualPanel::isRc5ModeOn() const {
  std::lock_guard lock(FMutex);
  return FRc5ModeOn;
}

Ks0108 VirtualPanel::controller(Half half) const {
  std::lock_guard lock(FMutex);
  return FControllers[static_cast<int>(half)];
}

quint64 VirtualPanel::errorCount() const {
  std::lock_guard lock(FMutex);
  return FErrorCount;
}

std::vector<std::string> VirtualPanel::lastErrors() const {
  std::lock_guard lock(FMutex);
  return {FLastErrors.begin(), FLastErrors.end()};
}

std::vector<std::vector<quint8>> VirtualPanel::reportLog() const {
  std::lock_guard lock(FMutex);
  return FReportLog;
}

std::size_t VirtualPanel::reportLogSize() const {
  std::lock_guard lock(FMutex);
  return FReportLog.size();
}

// Leaves the report and error counters running, so report numbers in later error texts do not
// restart.
void VirtualPanel::clearLog() {
  std::lock_guard lock(FMutex);
  FReportLog.clear();
}

std::array<quint8, VirtualPanel::kReportLength> rc5InputReport(int address, int command,
                                                               bool toggle) {
  if (address < 0 || address > 31) {
    throw std::invalid_argument("RC5 address " + std::to_string(address) + " outside 0..31");
  }
  if (command < 0 || command > 127) {
    throw std::invalid_argument("RC5 command " + std::to_string(command) + " outside 0..127");
  }
  std::array<quint8, VirtualPanel::kReportLength> report{};
  report[0] = kReportRc5;
  report[1] = static_cast<quint8>(command & protocol::kRc5CommandMask);
  // The field bit is inverted: command 70 (0x46) sends 6 in byte 1 with the field bit clear, while
  // command 6 sends the same byte 1 with it set. With address 5 and toggle on, byte 2 is 0x25 for
  // the former and 0x65 for the latter.
  const bool fieldBit = (command & protocol::kRc5ExtendedCommandBit) == 0;
  report[2] = static_cast<quint8>(address | (toggle ? protocol::kRc5ToggleBit : 0) |
                                  (fieldBit ? protocol::kRc5FieldBit : 0));
  return report;
}

std::optional<std::array<quint8, VirtualPanel::kReportLength>> receivedRc5Report(
    const VirtualPanel& panel, int address, int command, bool toggle) {
  const auto report = rc5InputReport(address, command, toggle);  // checks the arguments first
  if (!panel.isRc5ModeOn()) return std::nullopt;
  return report;
}

}  // namespace emulator
