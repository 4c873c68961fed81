/*
 * Makes the roff text of the manual page: fillManPageTemplate() copies the template line by line
 * and puts a generated section in place of each marker line. The sections walk the same tables as
 * the terminal help, and entry() turns each command or option into a tagged paragraph. Raw text is
 * escaped once, before font changes are put around it; textLine() then guards the start of the
 * finished line and ends it.
 */
#include "tools/commands/ManPageSections.h"

#include "tools/commands/CommandTable.h"
#include "tools/commands/HelpBlocks.h"
#include "tools/commands/Synopsis.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace tool {

namespace {

// Text as roff prints it: a backslash escaped; "-" a minus where it is one (options, "-").
std::string escaped(std::string_view text, bool minus) {
  // Takes raw text only: a second pass would turn the backslash of a font change into a printed
  // one, \fB into \efB.
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && minus)
      out += "\\-";
    else
      out += c;
  }
  return out;
}

std::string bold(std::string_view text) {
  return "\\fB" + escaped(text, true) + "\\fR";
}
std::string italic(std::string_view text) {
  return "\\fI" + escaped(text, false) + "\\fR";
}

// A text line: one that starts with a control character gets a zero-width start.
std::string textLine(const std::string& text) {
  return (text.starts_with('.') || text.starts_with('\'') ? "\\&" : "") + text + '\n';
}

std::string roff(const Synopsis& synopsis) {
  std::string out;
  for (const SynopsisPiece& piece : synopsis) {
    switch (piece.style) {
      case SynopsisPiece::Style::Literal:
        out += bold(piece.text);
        break;
      case SynopsisPiece::Style::Placeholder:
        out += italic(piece.text);
        break;
      case SynopsisPiece::Style::Plain:
        out += escaped(piece.text, false);
        break;
    }
  }
  return out;
}

// A paragraph of help: options and other words starting with "-" in bold, the entry's
// placeholders in italics.
std::string prose(std::string_view text, const std::vector<std::string>& placeholders) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!out.empty()) out += ' ';
    const std::size_t first = word.find_first_not_of("(\"");
    const std::size_t last = word.find_last_not_of("\"),.;:");
    // No core is left in an empty word, from two blanks in a row, or in some runs of punctuation:
    // in "(," first is 1 and last is 0. Such words are only escaped.
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
      out += escaped(word, true);
      continue;
    }
    // For "(--for," first is 1 and last is 5: the core "--for" turns bold, while the bracket and
    // the comma stay plain.
    const std::string_view core = word.substr(first, last - first + 1);
    const bool placeholder =
        std::find(placeholders.begin(), placeholders.end(), core) != placeholders.end();
    out += escaped(word.substr(0, first), false);
    out += core.starts_with('-') ? bold(core) : placeholder ? italic(core) : escaped(core, false);
    out += escaped(word.substr(last + 1), false);
  }
  return out;
}

// One entry of a list: the tag, then the help's blocks.
std::string entry(const std::string& tag, std::string_view help,
                  const std::vector<std::string>& placeholders) {
  std::string out = ".TP\n" + textLine(tag);
  const std::vector<HelpBlock> blocks = helpBlocks(help);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const HelpBlock::Kind kind = blocks[i].kind;
    if (kind == HelpBlock::Kind::Paragraph) {
      // The first paragraph is the body of .TP; a later one needs .IP to keep that indentation.
      if (i > 0) out += ".IP\n";
      out += textLine(prose(blocks[i].text, placeholders));
      continue;
    }
    // Lines kept as they are, or list items: indented, as many as follow each other.
    out += kind == HelpBlock::Kind::Verbatim ? ".RS\n.EX\n" : ".RS\n";
    for (; i < blocks.size() && blocks[i].kind == kind; ++i) {
      if (kind == HelpBlock::Kind::Verbatim)
        out += textLine(escaped(blocks[i].text, true));
      else
        out +=
            ".TP\n" + textLine(bold(blocks[i].tag)) + textLine(prose(blocks[i].text, placeholders));
    }
    // The inner loop stops one past the run, and the outer one adds 1 again: without this step the
    // block after the run would be left out.
    --i;
    out += kind == HelpBlock::Kind::Verbatim ? ".EE\n.RE\n" : ".RE\n";
  }
  return out;
}

std::string synopsisSection() {
  std::string out;
  for (const CommandEntry& command : commandTable()) {
    if (!command.usedIn(kCommandLine)) continue;
    out += textLine(bold("velquon") + " " +
                    roff(commandSynopsis(command, kCommandLine, SynopsisForm::Usage))) +
           ".br\n";
  }
  return out + textLine(bold("velquon") + " " + bold(optionEntry(Option::Help).name)) + ".br\n" +
         textLine(bold("velquon") + " " + bold(optionEntry(Option::Version).name));
}

std::string commandsSection(Context context, bool virtualOnly) {
  std::string out;
  for (const CommandEntry& command : commandTable()) {
    // virtualOnly counts for scripts alone; command-line entries are listed whatever it is.
    if (!command.usedIn(context) ||
        (context == kScript && command.usedIn(kVirtualOnly) != virtualOnly))
      continue;
    out += entry(roff(commandSynopsis(command, context, SynopsisForm::Heading)),
                 context == kScript ? command.scriptHelp : command.help,
                 placeholders(command, context));
  }
  return out;
}

std::string optionsSection() {
  std::string out;
  for (const OptionEntry& option : optionTable()) {
    // prose() sets the option's value in italics only where a word of the help is exactly that
    // value, such as FILE.
    std::vector<std::string> names;
    if (!option.value.empty()) names.emplace_back(option.value);
    out += entry(roff(optionHeading(option)), option.help, names);
  }
  return out;
}

}  // namespace

std::string fillManPageTemplate(std::string_view page) {
  // Functions rather than texts, so a section is made when its marker is met. std::less<> lets
  // find() take a string_view.
  const std::map<std::string, std::function<std::string()>, std::less<>> parts = {
      {"SYNOPSIS", synopsisSection},
      {"COMMANDS", [] { return commandsSection(kCommandLine, false); }},
      {"OPTIONS", optionsSection},
      {"SCRIPT_COMMANDS", [] { return commandsSection(kScript, false); }},
      {"VIRTUAL_SCRIPT_COMMANDS", [] { return commandsSection(kScript, true); }},
  };
  // The keys are views of the names in parts, which must outlive this map.
  std::map<std::string_view, int> used;
  std::string out;
  while (!page.empty()) {
    const std::size_t end = page.find('\n');
    const std::string_view line = page.substr(0, end);
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    // A marker fills its whole line: with a blank after the closing @ it is copied as text, and
    // the count below then fails.
    if (line.size() > 2 && line.starts_with('@') && line.ends_with('@')) {
      const auto part = parts.find(line.substr(1, line.size() - 2));
      if (part == parts.end())
        throw std::runtime_error("the template names an unknown part " + std::string(line));
      ++used[part->first];
      out += part->second();
    } else {
      out.append(line).append("\n");
    }
  }
  // Catches both a marker left out, whose count is created here as 0, and one given twice, before
  // the caller opens the output page.
  for (const auto& [name, make] : parts)
    if (used[name] != 1)
      throw std::runtime_error("the template must name @" + name + "@ once, not " +
                               std::to_string(used[name]) + " times");
  return out;
}

}  // namespace tool
