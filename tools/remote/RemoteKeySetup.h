#pragma once

#include "input/KeyPresser.h"
#include "input/RcKeymap.h"
#include "input/UinputKeys.h"
#include "tools/CommandLine.h"

#include "protocol/PressTracker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class SignalWatcher;

namespace tool {

// The key maps of the command line (--keymap, later ones over earlier ones), or the installed
// default one; with Routes, their routes too. Throws ToolError for a key map that cannot be used.
remote::RcKeymap loadKeyMaps(const Invocation& command, remote::RouteMap* routes = nullptr);

// Turns the panel core's remote events into reports of the input device, on one thread (the one
// that runs the event loop).
class RemoteKeyRelay {
 public:
  RemoteKeyRelay(const remote::RcKeymap& map, remote::UinputKeys& device, bool verbose)
      : FPresser(map, device), FVerbose(verbose) {}

  void apply(const protocol::PressEvent& pressed);
  // A key still down goes up (the command ends).
  void releaseAll();
  // Called once, with the reason, when a write to the input device fails.
  void setFailureHandler(std::function<void(const std::string&)> handler) {
    FFailureHandler = std::move(handler);
  }

 private:
  remote::KeyPresser FPresser;
  const bool FVerbose;
  std::function<void(const std::string&)> FFailureHandler;
};

// The input device "Velquon remote" with the keys of Map; null, the reason printed, where it
// cannot be made (no /dev/uinput, no access to it).
std::unique_ptr<remote::UinputKeys> openRemoteDevice(const remote::RcKeymap& map);

// Runs this thread's event loop until an interrupt (at once if one was caught already) or a
// failed write to the input device (its reason printed); 0, or 1 after such a failure.
int runUntilInterrupted(SignalWatcher& interrupts, RemoteKeyRelay& keys);

}  // namespace tool
