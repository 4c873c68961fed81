#pragma once

#include "tools/commands/CommandTable.h"

#include <string>
#include <vector>

// How a command or an option is written, in pieces that the help shows as they are and the
// manual page sets in its fonts.
namespace tool {

struct SynopsisPiece {
  enum class Style {
    Literal,      // written as it is: a command name, an option, on and off
    Placeholder,  // stands for what the user gives: FILE, N
    Plain,        // blanks, brackets, "|", "..."
  };
  Style style;
  std::string text;
};
using Synopsis = std::vector<SynopsisPiece>;

enum class SynopsisForm {
  Usage,    // with every option: "show FILE [--virtual[=empty]] [--trace]"
  Heading,  // with the options it cannot do without: "replay LOG --lcd FILE", "show FILE"
};

// The command as used in the context (options only on the command line), starting with its name:
// the arguments it needs, then the options, then the arguments it may go without.
Synopsis commandSynopsis(const CommandEntry& command, Context context, SynopsisForm form);
// The option as the list of options shows it: "--keymap FILE", "--virtual[=empty]", "-h, --help".
Synopsis optionHeading(const OptionEntry& option);
// The option within a command's usage: "[--keymap FILE]...", "--lcd FILE".
Synopsis optionUsage(const OptionEntry& option);

// The pieces' text run together.
std::string plainText(const Synopsis& synopsis);
// The placeholders the command's help may mention: those of its arguments and of its options.
std::vector<std::string> placeholders(const CommandEntry& command, Context context);

}  // namespace tool
