#pragma once

#include "Ks0108.h"
#include "protocol/ColorGrid.h"
#include "protocol/Expander.h"
#include "protocol/PanelIds.h"

#include <QImage>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emulator {

// The panel as its special-mode HID interface behaves: fed with every output report, it keeps the
// I2C, LCD and RC5 function switches, the port expander's outputs (five LEDs, active low on bits
// 0..3 and 7; chip selects of the left and right column controller on bits 4 and 5) and the two
// KS0108-type controllers, and shows what the glass shows. A report it cannot make sense of is
// counted as an error and otherwise ignored; no sequence of bytes makes it fail.
//
// Thread-safe: reports may be fed on one thread while another queries. Queries return copies.
class VirtualPanel {
 public:
  static constexpr int kWidth = protocol::kWidth;
  static constexpr int kHeight = protocol::kHeight;
  // The IDs of the interface the model plays, the special-mode interface; its input and output
  // reports both have kReportLength bytes.
  static constexpr quint16 kVendorId = protocol::kPanelVendor;
  static constexpr quint16 kProductId = protocol::kPanelProductAnyVendor;
  static constexpr std::size_t kReportLength = protocol::kReportLength;
  static constexpr quint8 kExpanderAddressByte = protocol::kExpanderAddressByte;
  static constexpr std::size_t kErrorsKept = 16;

  enum class Half { Left = 0, Right = 1 };
  // Whether the panel keeps a log of every report it takes in (for tests that check sequences).
  enum class ReportLog { Off, Kept };

  explicit VirtualPanel(ReportLog log = ReportLog::Off) : FKeepsReportLog(log == ReportLog::Kept) {}
  VirtualPanel(const VirtualPanel&) = delete;
  VirtualPanel& operator=(const VirtualPanel&) = delete;

  // Takes in one output report, byte 0 the report ID. With the log kept, every report is logged,
  // whatever its length.
  void feed(std::span<const quint8> report);
  void feed(const quint8* report, std::size_t length) { feed({report, length}); }

  // Called after each report has been taken in, on the feeding thread, without the panel's lock
  // held (so it may query the panel).
  void setChangeListener(std::function<void()> listener);

  // The picture on the glass: 128x64, Format_RGB32, lit pixels 0xFF000000, unlit 0xFFFFFFFF.
  QImage glass() const;
  // Whether the glass pixel at column 0..127, row 0..63 is lit; throws std::out_of_range outside.
  bool isLit(int x, int y) const;

  // LED 1..5 (LED 5 on expander bit 7); lit while its bit is 0. Throws std::out_of_range for
  // another number.
  bool isLedLit(int led) const;
  // The byte on the expander's outputs; 0xFF at power-up.
  quint8 expanderOutputs() const;

  bool isIicModeOn() const;
  bool isLcdModeOn() const;
  bool isRc5ModeOn() const;

  Ks0108 controller(Half half) const;

  // Reports that could not be made sense of, since power-up.
  quint64 errorCount() const;
  // Descriptions of the last few of them (at most kErrorsKept), oldest first.
  std::vector<std::string> lastErrors() const;

  // With the log kept: every report taken in since power-up or the last clearLog(), in order, as
  // received. Empty otherwise.
  std::vector<std::vector<quint8>> reportLog() const;
  std::size_t reportLogSize() const;
  void clearLog();

 private:
  void takeIn(std::span<const quint8> report);
  void switchMode(std::span<const quint8> report, bool& mode);
  // The byte count of an I2C or LCD write report, its function named for the error texts; 0, with
  // the report counted as an error, while the function is off or when the count is outside 1..6.
  std::size_t writeByteCount(std::span<const quint8> report, bool modeOn,
                             const std::string& function);
  void iicWrite(std::span<const quint8> report);
  void lcdWrite(std::span<const quint8> report);
  void addError(std::span<const quint8> report, const std::string& what);

  const bool FKeepsReportLog;
  mutable std::mutex FMutex;
  std::function<void()> FChangeListener;

  bool FIicModeOn = false;
  bool FLcdModeOn = false;
  bool FRc5ModeOn = false;
  quint8 FExpanderOutputs = 0xFF;
  // An I2C write transfer to the expander is under way: started and addressed, not yet stopped.
  bool FExpanderTransferOpen = false;
  std::array<Ks0108, 2> FControllers;

  quint64 FReportsTaken = 0;
  quint64 FErrorCount = 0;
  std::deque<std::string> FLastErrors;
  std::vector<std::vector<quint8>> FReportLog;
};

// The panel's input report for one received RC5 code: byte 0 0x0C; byte 1 bits 0..5 command bits
// 0..5; byte 2 bits 0..4 the address, bit 5 the toggle bit, bit 6 the field bit, which carries
// command bit 6 inverted (extended RC5); bytes 3..7 zero. Throws std::invalid_argument for an
// address outside 0..31 or a command outside 0..127.
std::array<quint8, VirtualPanel::kReportLength> rc5InputReport(int address, int command,
                                                               bool toggle);

// What the panel's RC5 receiver passes on for one received code: the input report above while the
// panel's RC5 function is on, nothing while it is off. Throws as rc5InputReport does, either way.
std::optional<std::array<quint8, VirtualPanel::kReportLength>> receivedRc5Report(
    const VirtualPanel& panel, int address, int command, bool toggle);

}  // namespace emulator
