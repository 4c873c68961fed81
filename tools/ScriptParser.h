#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The commands of a velquon script, one a line; "#" starts a comment, blank lines are ignored.
namespace tool {

struct ShowCommand {
  std::string file;
};
struct RotateCommand {
  bool on = false;
};
struct LedCommand {
  int led = 0;  // 1..5
  bool on = false;
};
struct LedBitsCommand {
  quint8 mask = 0;
  bool on = false;
};
struct WaitCommand {
  int milliseconds = 0;
};
struct SaveCommand {
  std::string file;
};
struct EchoCommand {
  std::string text;
};
struct ListCommand {};
// Virtual mode only from here on.
struct PlugCommand {
  quint16 vendorId = 0;
  quint16 productId = 0;
  quint16 inputReportLength = 8;
};
struct UnplugCommand {
  int number = 0;  // from 1; 0 for the first one still plugged in
};
struct ReceiveCommand {
  std::vector<quint8> report;
};
struct LcdCommand {
  std::string file;
};
struct LedsCommand {};

using ScriptCommand = std::variant<ShowCommand, RotateCommand, LedCommand, LedBitsCommand,
                                   WaitCommand, SaveCommand, EchoCommand, ListCommand, PlugCommand,
                                   UnplugCommand, ReceiveCommand, LcdCommand, LedsCommand>;

// The command on one line; nullopt for a blank or comment-only line. Throws ToolError with the
// reason for a line that is not a valid command.
std::optional<ScriptCommand> parseScriptLine(std::string_view line);

// The command's name as written in scripts.
std::string commandName(const ScriptCommand& command);

}  // namespace tool
