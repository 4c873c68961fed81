#pragma once

// Test support: a report sink that keeps the reports as hex text, one string a report.

#include "protocol/ReportSink.h"

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

class RecordingSink final : public protocol::ReportSink {
 public:
  void send(const protocol::Report& report) override {
    std::string text;
    for (std::size_t i = 0; i < report.size(); ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", report[i]);
      text += byte;
    }
    reports.push_back(text);
    raw.push_back(report);
  }

  std::vector<std::string> reports;
  std::vector<protocol::Report> raw;
};

}  // namespace testsupport
