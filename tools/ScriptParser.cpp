/*
 * Turns one script line into a checked command: it cuts the comment, takes the first word as the
 * command's name, and leaves the rest to the argument reader, with refusals thrown as ToolError.
 */
#include "tools/ScriptParser.h"

#include "tools/HexText.h"
#include "tools/PrintableText.h"
#include "tools/ToolError.h"
#include "tools/commands/Synopsis.h"

namespace tool {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ScriptCommand> parseScriptLine(std::string_view line, bool virtualMode) {
  // The cut comes before any splitting, so a "#" inside an argument ends the line too: "echo a#b"
  // is read as "echo a".
  const std::size_t comment = line.find('#');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  line = trimmed(line);
  if (line.empty()) return std::nullopt;
  std::size_t nameEnd = 0;
  while (nameEnd < line.size() && line[nameEnd] != ' ' && line[nameEnd] != '\t') ++nameEnd;
  const std::string_view name = line.substr(0, nameEnd);
  const std::string_view rest = trimmed(line.substr(nameEnd));

  const CommandEntry* command = findCommand(name, kScript);
  if (!command) throw ToolError("unknown command " + quotedText(name));
  if (command->usedIn(kVirtualOnly) && !virtualMode)
    throw ToolError(std::string(name) + ": only in virtual mode (run --virtual)");
  const std::string synopsis = plainText(commandSynopsis(*command, kScript, SynopsisForm::Usage));
  // The reader gets the rest both split and whole, since splitting loses the spacing between
  // words.
  return ScriptCommand{command, readArguments(*command, splitWords(rest), rest, synopsis)};
}

}  // namespace tool
