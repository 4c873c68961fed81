#pragma once

// Test support: the emulated panel (velquon-panel --test-control) started offscreen with its
// runtime folder in a private directory, and the path of the socket it serves its reports on.

#include "tests/support/DrivenProgram.h"
#include "tests/support/PrivateDirectory.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

// Starts Program in Runtime; Environment is the one it runs in (kept for the programs started
// beside it), Path the panel's socket from its status line.
inline void StartEmulatedPanel(const char* program, const PrivateDirectory& runtime, int timeoutMs,
                               QProcessEnvironment& environment,
                               std::unique_ptr<DrivenProgram>& panel, std::string& path) {
  environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  panel = std::make_unique<DrivenProgram>(program, QStringList{"--test-control"}, environment,
                                          timeoutMs);
  const std::string status = panel->ask("status", "status");
  const std::size_t at = status.find(" path=");
  ASSERT_NE(at, std::string::npos) << panel->log();
  path = status.substr(at + 6);
}

}  // namespace testsupport
