#pragma once

#include "backends/HidBackend.h"
#include "tools/CommandLine.h"

#include <memory>

namespace tool {

// For the time of a command that holds the panel: its screen (--priority, --name) told to every
// panel it opens, and its end (--for SECONDS) at that time, when SIGALRM comes (the command's
// signal watcher takes it as the end; it is no interruption).
class CommandScreen {
 public:
  explicit CommandScreen(const Invocation& invocation);
  // Stops the timer and gives the default backend back.
  ~CommandScreen();
  CommandScreen(const CommandScreen&) = delete;
  CommandScreen& operator=(const CommandScreen&) = delete;

 private:
  std::shared_ptr<hid::Backend> FReplaced;  // the default backend before, while it is wrapped
  bool FTimed = false;
};

// Whether the command ended because its --for time was up (the signal caught).
bool timeIsUp(int caughtSignal);

}  // namespace tool
