#pragma once

#include "protocol/Reports.h"

namespace protocol {

// Takes the reports that a protocol operation makes, one at a time and in the order they are to
// be sent. The operation calls it on its own thread and keeps no reference afterwards.
class ReportSink {
 public:
  virtual void send(const Report& report) = 0;

 protected:
  ~ReportSink() = default;
};

}  // namespace protocol
