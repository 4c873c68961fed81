#pragma once

#include "hid/HidTrace.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tool {

// The tool's trace listener on the HID layer. It prints the reports when asked to (--trace) and
// counts the input reports handed to the data handler for each interface (so that a command can
// tell when the component has handled one).
//
// Trace lines: "> " and the bytes of an output report written to a device; ">! " and the bytes
// of one whose write failed (the device is gone or could not be opened), which never reached the
// panel; "< " and the bytes of an input report, right before the component handles it.
class ReportTap : public hid::TraceListener {
 public:
  explicit ReportTap(bool printReports);
  // Stops listening, if it still does.
  ~ReportTap() override;
  ReportTap(const ReportTap&) = delete;
  ReportTap& operator=(const ReportTap&) = delete;

  void install();
  void uninstall();

  // Input reports handed to the data handler so far, from the interface with this path.
  quint64 inputsHandled(const std::string& path) const;
  // Output reports written so far (not those whose write failed).
  quint64 outputsWritten() const { return FOutputsWritten; }

  void outputReport(const TJvHidDevice& device, const quint8* report, std::size_t length,
                    bool written) override;
  void inputReport(const TJvHidDevice& device, const quint8* report, std::size_t length) override;

 private:
  bool FPrintReports;
  bool FInstalled = false;
  std::map<std::string, quint64> FInputsHandled;
  quint64 FOutputsWritten = 0;
};

// Prints one report as a trace line (see ReportTap): Output tells an output report from an input
// report, Written whether an output report was written. For hosts that see the reports
// themselves (the panel core's trace) rather than through the HID layer's listener.
void printTracedReport(bool output, const std::uint8_t* report, std::size_t length, bool written);

}  // namespace tool
