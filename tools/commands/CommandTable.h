#pragma once

#include <string_view>
#include <vector>

// Every command of velquon, on its command line and in its scripts, in one table: both parsers
// read a command's arguments as its entry describes them, and velquon --help and the manual page
// velquon(1) list the commands from it. A new command is an entry here and its action (main.cpp
// for the command line, ScriptRunner.cpp for scripts).
namespace tool {

// What an argument is. Each kind is read the same way, with the same words for a bad value,
// wherever it appears (ArgumentReader.cpp).
enum class ArgumentKind {
  File,             // a file name; in a script the rest of the line, blanks and all
  Text,             // in a script the rest of the line, perhaps nothing
  OnOff,            // on or off
  LedNumber,        // 1 to 5
  Mask,             // 0 to 255, in decimal or hex written 0x..
  Milliseconds,     // a number of milliseconds
  UsbIds,           // vendor:product as hex IDs, 07C0:1501
  ReportLength,     // an input report length, 0 to kMaxInputReportLength
  InterfaceNumber,  // a virtual interface's number, from 1
  HexBytes,         // one or more bytes in hex, up to kMaxInputReportLength: the remaining words
};

// The longest input report a virtual interface may have.
inline constexpr int kMaxInputReportLength = 64;

struct ArgumentEntry {
  ArgumentKind kind;
  std::string_view placeholder;  // as the synopsis shows it: FILE, N, on|off, HH
  bool optional = false;
};

// The options of velquon's command line.
enum class Option { Virtual, Trace, Lcd, Keymap, Verbose, Dither, Invert, Fps, Help, Version };

struct OptionEntry {
  Option option;
  std::string_view name;         // --lcd
  std::string_view shortName;    // -h; empty for none
  std::string_view value;        // FILE of --lcd FILE; empty for an option without a value
  std::string_view valueSuffix;  // =empty of --virtual[=empty]: the one value it may carry
  bool required = false;         // a command that takes it cannot do without it
  bool repeatable = false;
  std::string_view help;  // help text, see CommandEntry::help
};

// Where a command is used.
enum Context : unsigned {
  kCommandLine = 1,  // velquon NAME ...
  kScript = 2,       // a line of a script that velquon run runs
  kVirtualOnly = 4,  // in a script: only with run --virtual
};

struct CommandEntry {
  std::string_view name;
  std::vector<ArgumentEntry> arguments;
  unsigned contexts = 0;        // Context bits
  std::vector<Option> options;  // on the command line, in the synopsis' order
  // Help texts on the command line and in a script. One paragraph a line; a line "| TEXT" is
  // TEXT as it is (a format, an example), a line "\tTAG\tTEXT" one of a list of TAGs each told by
  // TEXT. Placeholders of the entry's synopsis and words starting with "-" are set apart in the
  // manual page.
  std::string_view help;
  std::string_view scriptHelp;

  bool usedIn(Context context) const { return (contexts & context) != 0; }
};

// Every command, in the order of the help.
const std::vector<CommandEntry>& commandTable();
// Every option, in the order of the help.
const std::vector<OptionEntry>& optionTable();

// The command of this name that is used in the context; null for none.
const CommandEntry* findCommand(std::string_view name, Context context);
const OptionEntry& optionEntry(Option option);

}  // namespace tool
