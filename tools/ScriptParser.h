#pragma once

#include "tools/ArgumentReader.h"
#include "tools/commands/CommandTable.h"

#include <optional>
#include <string_view>

// The lines of a velquon script: one command a line, from the command table; "#" starts a
// comment, blank lines are ignored.
namespace tool {

struct ScriptCommand {
  const CommandEntry* command = nullptr;
  CommandArguments arguments;
};

// The command on one line; nullopt for a blank or comment-only line. The commands for virtual
// interfaces only go where the script runs on the virtual backend (virtualMode). Throws ToolError
// with the reason for a line that is not a valid command.
std::optional<ScriptCommand> parseScriptLine(std::string_view line, bool virtualMode);

}  // namespace tool
