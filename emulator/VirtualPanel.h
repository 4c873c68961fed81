#pragma once

#include "emulator/Ks0108.h"
#include "emulator/PanelModel.h"
#include "protocol/ColorGrid.h"
#include "protocol/Expander.h"
#include "protocol/PanelIds.h"

#include <QImage>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emulator {

// The panel model (PanelModel.h) for programs that share it between threads and show it in Qt:
// fed with every output report on one thread while others query it, its glass as a QImage, a
// listener told after each report, and, for tests that check sequences, a log of every report.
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
  static constexpr std::size_t kErrorsKept = PanelModel::kErrorsKept;

  using Half = PanelModel::Half;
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

  // A copy of the whole model, taken at once: glass, LEDs and switches of one moment.
  PanelModel model() const;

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
  const bool FKeepsReportLog;
  mutable std::mutex FMutex;
  std::function<void()> FChangeListener;
  PanelModel FModel;
  std::vector<std::vector<quint8>> FReportLog;
};

// What the panel's RC5 receiver passes on for one received code: the input report while the
// panel's RC5 function is on, nothing while it is off (rc5InputReport in PanelModel.h). Throws as
// rc5InputReport does, either way.
std::optional<std::array<quint8, VirtualPanel::kReportLength>> receivedRc5Report(
    const VirtualPanel& panel, int address, int command, bool toggle);

}  // namespace emulator
