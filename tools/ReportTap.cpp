/*
 * Listens to the HID layer's reports between install and uninstall, printing them if asked and
 * counting them either way. Failed writes are printed with their own mark but left out of the
 * count.
 */
#include "tools/ReportTap.h"

#include "hid/JvHidDevice.h"
#include "tools/HexText.h"
#include "tools/Output.h"

namespace tool {

ReportTap::ReportTap(bool printReports) : FPrintReports(printReports) {}

ReportTap::~ReportTap() {
  uninstall();
}

void ReportTap::install() {
  hid::setTraceListener(this);
  FInstalled = true;
}

void ReportTap::uninstall() {
  // The flag makes a repeated call harmless: the destructor calls this again after an explicit
  // uninstall, and must not clear a listener set since.
  if (!FInstalled) return;
  hid::setTraceListener(nullptr);
  FInstalled = false;
}

quint64 ReportTap::inputsHandled(const std::string& path) const {
  const auto found = FInputsHandled.find(path);
  return found == FInputsHandled.end() ? 0 : found->second;
}

void ReportTap::outputReport(const TJvHidDevice& device, const quint8* report, std::size_t length,
                             bool written) {
  (void)device;
  if (written) ++FOutputsWritten;
  if (FPrintReports) printTracedReport(true, report, length, written);
}

// The trace line comes out before the count for the device's path goes up.
void ReportTap::inputReport(const TJvHidDevice& device, const quint8* report, std::size_t length) {
  if (FPrintReports) printTracedReport(false, report, length, true);
  ++FInputsHandled[device.Info().path];
}

void printTracedReport(bool output, const std::uint8_t* report, std::size_t length, bool written) {
  printLine((output ? (written ? "> " : ">! ") : "< ") + formatHexBytes(report, length));
}

}  // namespace tool
