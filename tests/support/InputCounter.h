#pragma once

// Test support: counts the input reports handed over to data handlers.

#include "hid/HidTrace.h"

#include <cstddef>

namespace testsupport {

// Install with hid::setTraceListener. The trace comes on the controller's thread right before the
// data handler runs, inside the same hand-over: once the event loop has returned after the count
// went up, the handler and all that it triggered have returned too.
class InputCounter : public hid::TraceListener {
 public:
  void outputReport(const TJvHidDevice&, const quint8*, std::size_t, bool) override {}
  void inputReport(const TJvHidDevice&, const quint8*, std::size_t) override { ++Count; }
  long long Count = 0;
};

}  // namespace testsupport
