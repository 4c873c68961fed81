/*
 * Holds the current trace listener in an atomic pointer without owning it, so a listener must be
 * replaced here before it is destroyed.
 */
#include "hid/HidTrace.h"

#include <atomic>

namespace hid {

namespace {
std::atomic<TraceListener*> gTraceListener{nullptr};
}

void setTraceListener(TraceListener* listener) {
  gTraceListener = listener;
}
TraceListener* traceListener() {
  return gTraceListener;
}

}  // namespace hid
