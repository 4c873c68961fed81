#pragma once

#include "emulator/Ks0108.h"
#include "protocol/Expander.h"
#include "protocol/PageFrame.h"
#include "protocol/PanelIds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace emulator {

// The panel as its special-mode HID interface behaves, fed with every output report: the I2C,
// LCD and RC5 function switches, the port expander's outputs (five LEDs, active low on bits 0..3
// and 7; chip selects of the left and right column controller on bits 4 and 5) and the two
// KS0108-type controllers with their RAM, address counters, start lines and display switches.
// It keeps what the glass shows in the glass's layout (protocol/PageFrame.h), brought up to date
// by each report, so reading it costs nothing and it compares directly with a shadow of the
// panel core. A report it cannot make sense of is counted as an error and otherwise ignored; no
// sequence of bytes makes it fail.
//
// A plain value: no Qt, no I/O, no lock, and no allocation after it is made (its size is all it
// takes, a few kilobytes), so a host may keep one per program. Not thread-safe: one thread at a
// time, as for any value.
class PanelModel {
 public:
  static constexpr std::size_t kReportLength = protocol::kReportLength;
  // The last errors kept with their descriptions, and of each report the bytes kept for them.
  static constexpr std::size_t kErrorsKept = 16;
  static constexpr std::size_t kErrorBytesKept = 16;

  enum class Half { Left = 0, Right = 1 };

  // What changed of what the panel shows: of a report taken in, or since a stamp.
  struct Changes {
    bool glass = false;  // a pixel of the glass
    bool leds = false;   // an LED lit or put out
    bool modes = false;  // the I2C, LCD or RC5 function switched on or off

    bool any() const { return glass || leds || modes; }
    Changes& operator|=(const Changes& other);
    bool operator==(const Changes&) const = default;
  };

  // A point in the model's history: how many reports have changed the glass, the LEDs and the
  // function switches so far.
  struct Stamp {
    std::uint64_t glass = 0;
    std::uint64_t leds = 0;
    std::uint64_t modes = 0;
    bool operator==(const Stamp&) const = default;
  };

  // Takes in one output report, byte 0 the report ID, of any length (only kReportLength bytes
  // make sense). Returns what it changed.
  Changes feed(std::span<const std::uint8_t> report);

  // The glass, page by page (bit r of column byte x of page p is the pixel at x, 8p + r; set
  // where lit). A half whose display is off shows unlit.
  const protocol::PageFrame& glass() const { return FGlass; }
  // Whether the glass pixel at column 0..127, row 0..63 is lit; throws std::out_of_range outside.
  bool isLit(int x, int y) const;

  // The byte on the expander's outputs; 0xFF at power-up.
  std::uint8_t expanderOutputs() const { return FExpanderOutputs; }
  // The lit LEDs: bit n for LED n + 1 (n = 0..4), as the panel core's setLeds() takes them.
  unsigned litLeds() const;
  // LED 1..5 (LED 5 on expander bit 7); lit while its bit is 0. Throws std::out_of_range for
  // another number.
  bool isLedLit(int led) const;

  bool isIicModeOn() const { return FIicModeOn; }
  bool isLcdModeOn() const { return FLcdModeOn; }
  bool isRc5ModeOn() const { return FRc5ModeOn; }

  const Ks0108& controller(Half half) const { return FControllers[static_cast<int>(half)]; }

  // Where the model stands now, and what has changed after a stamp taken earlier (changed at
  // least once: it may have been changed back since).
  Stamp stamp() const { return FStamp; }
  Changes changedSince(const Stamp& stamp) const;

  // Reports taken in since power-up, and those of them that could not be made sense of.
  std::uint64_t reportsTaken() const { return FReportsTaken; }
  std::uint64_t errorCount() const { return FErrorCount; }
  // Descriptions of the last few errors (at most kErrorsKept), oldest first: the report's number
  // in the stream (from 1), its bytes (the first kErrorBytesKept of a longer one) and what is
  // wrong with it.
  std::vector<std::string> lastErrors() const;

 private:
  enum class Fault : std::uint8_t {
    Length,              // detail: none; the length is kept
    ReportId,            // detail: the ID
    ModeSwitch,          // detail: byte 1
    IicOff,              // an I2C write while the function is off
    LcdOff,              // an LCD write while the function is off
    IicCount,            // detail: the count
    LcdCount,            // detail: the count
    BusAddress,          // detail: the address byte
    NoTransfer,          // an I2C write without a start condition and none under way
    UnknownInstruction,  // detail: the instruction byte
  };
  struct Error {
    std::uint64_t report = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, kErrorBytesKept> bytes{};
    Fault fault = Fault::Length;
    std::uint8_t detail = 0;
  };

  Changes takeIn(std::span<const std::uint8_t> report);
  void switchMode(std::span<const std::uint8_t> report, bool& mode, Changes& changes);
  // The byte count of an I2C or LCD write report; 0, with the report counted as an error, while
  // the function is off or when the count is outside 1..6.
  std::size_t writeByteCount(std::span<const std::uint8_t> report, bool modeOn, bool lcd);
  Changes iicWrite(std::span<const std::uint8_t> report);
  Changes lcdWrite(std::span<const std::uint8_t> report);
  // Brings the glass's column bytes of one half up to date after its display switch or start
  // line changed, or (column and ramPage given) after a data byte at that RAM page and column.
  // Returns whether a pixel changed.
  bool refreshHalf(int half);
  bool refreshColumn(int half, int column, int ramPage);
  void addError(std::span<const std::uint8_t> report, Fault fault, std::uint8_t detail = 0);
  static std::string describe(const Error& error);

  bool FIicModeOn = false;
  bool FLcdModeOn = false;
  bool FRc5ModeOn = false;
  std::uint8_t FExpanderOutputs = 0xFF;
  // An I2C write transfer to the expander is under way: started and addressed, not yet stopped.
  bool FExpanderTransferOpen = false;
  std::array<Ks0108, protocol::kControllerCount> FControllers;
  protocol::PageFrame FGlass{};

  Stamp FStamp;
  std::uint64_t FReportsTaken = 0;
  std::uint64_t FErrorCount = 0;
  std::array<Error, kErrorsKept> FErrors;  // a ring: the oldest at FErrorCount % kErrorsKept
};

// A model is its bytes: nothing on the heap, copied as a whole.
static_assert(std::is_trivially_copyable_v<PanelModel>);

// The panel's input report for one received RC5 code: byte 0 0x0C; byte 1 bits 0..5 command bits
// 0..5; byte 2 bits 0..4 the address, bit 5 the toggle bit, bit 6 the field bit, which carries
// command bit 6 inverted (extended RC5); bytes 3..7 zero. Throws std::invalid_argument for an
// address outside 0..31 or a command outside 0..127.
std::array<std::uint8_t, PanelModel::kReportLength> rc5InputReport(int address, int command,
                                                                   bool toggle);

// What the panel's RC5 receiver passes on for one received code: the input report above while the
// panel's RC5 function is on, nothing while it is off. Throws as rc5InputReport does, either way.
std::optional<std::array<std::uint8_t, PanelModel::kReportLength>> receivedRc5Report(
    const PanelModel& panel, int address, int command, bool toggle);

}  // namespace emulator
