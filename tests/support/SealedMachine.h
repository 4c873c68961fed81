#pragma once

// Test support: seals a test process (and the programs it starts) from the panels of the machine
// it runs on. The process gets a runtime directory of its own (XDG_RUNTIME_DIR, mode 0700, removed
// with everything in it when the process ends), so that it neither finds nor disturbs a
// velquon-panel that the machine's user runs, and looks for no shared panel (VELQUON_SHARED_DIR
// set empty), so that it never finds the panel service of the machine. A test that wants either
// sets its own. Used by the gtest mains, before any test runs; no Qt.

#include "tests/support/PrivateDirectory.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

inline void SealFromTheMachine() {
  static std::string runtime;
  runtime = MakeTemporaryDirectory("vq-run-");
  if (runtime.empty()) {
    std::perror("the test's runtime directory");
    std::exit(1);
  }
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("VELQUON_SHARED_DIR", "", 1);
  // Only the process that made it removes it (a child that forks and exits must not).
  static const pid_t owner = ::getpid();
  std::atexit([] {
    if (::getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(runtime, ignored);
  });
}

}  // namespace testsupport
