#pragma once

// Test support: what a socket panel server reports through its handlers, kept for the test to
// look at (the handlers run on the server's thread).

#include "server/SocketPanelServer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct ServerEvents {
  std::mutex Mutex;
  std::vector<std::vector<std::uint8_t>> Reports;
  std::vector<bool> Connections;
  std::vector<std::string> Notices;

  hid::socketpanel::SocketPanelServer::Handlers Handlers() {
    return {[this](const std::uint8_t* report, std::size_t length) {
              std::lock_guard lock(Mutex);
              Reports.emplace_back(report, report + length);
            },
            [this](bool connected) {
              std::lock_guard lock(Mutex);
              Connections.push_back(connected);
            },
            [this](const std::string& what) {
              std::lock_guard lock(Mutex);
              Notices.push_back(what);
            }};
  }
  std::size_t ReportCount() {
    std::lock_guard lock(Mutex);
    return Reports.size();
  }
  std::string AllNotices() {
    std::lock_guard lock(Mutex);
    std::string all;
    for (const std::string& notice : Notices) all += notice + "\n";
    return all;
  }
};

}  // namespace testsupport
