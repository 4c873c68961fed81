#pragma once

// Test support: the reports a program on the panel core sends, made by the protocol's own
// sequences: the late attach with a first picture, then each later picture's changes.

#include "protocol/FrameTransfer.h"
#include "protocol/PageFrame.h"
#include "protocol/Reports.h"
#include "protocol/SessionSequences.h"

#include <vector>

namespace testsupport {

class ProgramReports {
 public:
  class Collect final : public protocol::ReportSink {
   public:
    void send(const protocol::Report& report) override { reports.push_back(report); }
    std::vector<protocol::Report> reports;
  };

  std::vector<protocol::Report> attach(const protocol::PageFrame& first) {
    Collect sink;
    protocol::runSequence(protocol::panelKind(0x1501)->attach, Expander, &first, sink);
    protocol::runSequence(protocol::kRestoreSequence, Expander, &first, sink);
    Shown = first;
    return sink.reports;
  }
  std::vector<protocol::Report> draw(const protocol::PageFrame& next) {
    Collect sink;
    protocol::transferChanges(next, Shown, Expander, sink);
    Shown = next;
    return sink.reports;
  }

  protocol::PageFrame Shown{};
  std::uint8_t Expander = 0xFF;
};

}  // namespace testsupport
