#pragma once

#include "backends/HidBackend.h"
#include "picture/Dithering.h"
#include "tools/ArgumentReader.h"
#include "tools/ComponentHost.h"
#include "tools/commands/CommandTable.h"
#include "tools/commands/HelpText.h"

#include <optional>

#include <string>
#include <vector>

namespace tool {

// What the command line asks for.
struct Invocation {
  const CommandEntry* command = nullptr;  // null for the help or the version
  bool version = false;                   // --version: the program's name and version
  CommandArguments arguments;             // the command's, as its table entry has them
  VirtualMode virtualMode = VirtualMode::None;
  bool trace = false;
  std::string lcdFile;                    // --lcd FILE
  std::vector<std::string> keymaps;       // --keymap FILE ...
  bool verbose = false;                   // --verbose
  std::optional<picture::Dither> dither;  // --dither; the command's default when not given
  bool invert = false;                    // --invert
  int fps = 25;                           // --fps
  // --priority, --name and --for's alert time; none when neither option is given.
  std::optional<hid::ScreenSettings> screen;
  std::optional<double> forSeconds;  // --for
};

// Parses the arguments after the program's name as the command table describes the commands and
// options. Throws ToolError with the reason for bad usage.
Invocation parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tool
