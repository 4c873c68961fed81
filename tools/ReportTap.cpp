#include "ReportTap.h"

#include "HexText.h"
#include "JvHidDevice.h"
#include "Output.h"
#include "protocol/Reports.h"

namespace tool {

namespace {

// The receiver switch-on (ReportRc5, on), sent once at each attachment.
bool isReceiverSwitchOn(const quint8* report, std::size_t length) {
  if (length < 2 || report[0] != protocol::kReportRc5 || report[1] != protocol::kModeOn)
    return false;
  for (std::size_t i = 2; i < length; ++i)
    if (report[i] != 0) return false;
  return true;
}

}  // namespace

ReportTap::ReportTap(bool printReports) : FPrintReports(printReports) {}

ReportTap::~ReportTap() {
  uninstall();
}

void ReportTap::install() {
  hid::setTraceListener(this);
  FInstalled = true;
}

void ReportTap::uninstall() {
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
  if (FPrintReports) printLine((written ? "> " : ">! ") + formatHexBytes(report, length));
  if (FAttachListener && isReceiverSwitchOn(report, length)) FAttachListener(device, written);
}

void ReportTap::inputReport(const TJvHidDevice& device, const quint8* report, std::size_t length) {
  if (FPrintReports) printLine("< " + formatHexBytes(report, length));
  ++FInputsHandled[device.Info().path];
}

}  // namespace tool
