#pragma once

#include "PanelHost.h"

#include <string>
#include <vector>

namespace tool {

// What the command line asks for.
struct Invocation {
  enum class Command { Help, List, Show, Led, Listen, Run, Replay, Remote } command = Command::Help;
  VirtualMode virtualMode = VirtualMode::None;
  bool trace = false;
  std::string file;                  // show FILE, run [FILE], replay LOG
  std::string lcdFile;               // replay --lcd FILE
  int led = 0;                       // led N: 1..5
  bool on = false;                   // led N on|off
  std::vector<std::string> keymaps;  // remote --keymap FILE ...
  bool verbose = false;              // remote --verbose
};

// Parses the arguments after the program's name. Throws ToolError with the reason for bad usage.
Invocation parseCommandLine(const std::vector<std::string>& arguments);

// The synopsis, for bad usage (standard error).
std::string shortUsage();
// The synopsis with every command, the script commands, the output and the exit statuses.
std::string fullHelp();

}  // namespace tool
