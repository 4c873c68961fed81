#pragma once

#include <QtGlobal>

#include <cstddef>

class TJvHidDevice;

namespace hid {

// Watches the reports that pass through the device layer, for debugging the protocol.
// Called on the controller's thread.
class TraceListener {
 public:
  virtual ~TraceListener() = default;
  // An output report that a device was asked to write, and whether it was written.
  virtual void outputReport(const TJvHidDevice& device, const quint8* report, std::size_t length,
                            bool written) = 0;
  // An input report, right before it is handed to the device's data handler.
  virtual void inputReport(const TJvHidDevice& device, const quint8* report,
                           std::size_t length) = 0;
};

// One listener at a time; null for none. Set it on the controller's thread.
void setTraceListener(TraceListener* listener);
TraceListener* traceListener();

}  // namespace hid
