/*
 * Puts together the usage and the full help as one string each, from the command and option tables
 * and the fixed texts below. fullHelp() starts with shortUsage() and appends the lists in turn;
 * each list entry goes through appendEntry(), which splits the help into blocks and lays them out
 * with a Columns of its own. Columns holds one unfinished line and hands it to the output string
 * when the line ends, so its calls have an order: startLine() or moveTo() opens a line before
 * fill() or write() adds to it.
 */
#include "tools/commands/HelpText.h"

#include "tools/commands/CommandTable.h"
#include "tools/commands/HelpBlocks.h"
#include "tools/commands/Synopsis.h"

#include <algorithm>
#include <string_view>

namespace tool {

namespace {

// Lines are filled up to this many columns.
constexpr std::size_t kWidth = 92;
// Where the help texts of each list start.
constexpr std::size_t kCommandColumn = 14;
constexpr std::size_t kOptionColumn = 21;
constexpr std::size_t kScriptColumn = 24;

constexpr char kDescription[] = R"(
Drives the Velquon USB LCD panel (128x64 pixels, five LEDs, RC5 remote control) from a shell,
and shows the reports that pass between the panel driver and the panel.
)";

constexpr char kAfterCommands[] = R"(
show, led and listen keep running until SIGINT (Ctrl-C) or SIGTERM; then the panel is
cleared, its LEDs and its modes are switched off, and velquon exits 0. A second Ctrl-C
ends it at once. Without a panel at the start they say why on standard error and exit 1
right away instead of waiting, so that a script or a user learns of it at once. A panel
unplugged while they run is waited for, and gets its picture or LED back on its return.
)";

constexpr char kScriptIntroduction[] =
    "\nScript commands, one a line; \"#\" starts a comment, blank lines are ignored:\n";

// Starts without a newline, unlike the texts before it, so it follows the last script command
// directly.
constexpr char kAfterScriptCommands[] =
    R"(Pending events are handled before the first command and after each one; at the end of the
script the driver is shut down normally (panel cleared, LEDs and modes off). Remote-control
keys print as for listen.

Errors go to standard error as "velquon: ...", those of a script as "velquon: line N: ...".

Exit status: 0 done; 1 no usable panel at the start of show, led or listen, or no input
device for remote; 2 bad usage, a bad script, log line or key map, or a file that cannot be
read or written (a script stops there, after the driver's normal shutdown); 128+N a script
ended by signal N.
)";

// Lines of text in columns: a list's tags at the left, their help texts filled beside them.
class Columns {
 public:
  explicit Columns(std::string& out) : FOut(out) {}
  ~Columns() { endLine(); }

  // Starts a line with the text.
  void startLine(std::string_view text) {
    endLine();
    FLine = text;
    FOpen = true;
  }
  // Goes on at the column: on this line where there is room for a gap, else on a new one.
  void moveTo(std::size_t column) {
    // The 2 is the least gap between a tag and its text. For column 14 a line of 12 characters
    // stays open, while one of 13 is ended and the text starts on the next line.
    if (FOpen && FLine.size() + 2 > column) endLine();
    FLine.resize(column, ' ');
    FOpen = true;
  }
  // Fills the words in from where the line stands, further lines starting at the column.
  void fill(std::string_view text, std::size_t column) {
    bool wordOnLine = false;
    while (!text.empty()) {
      const std::size_t end = text.find(' ');
      const std::string_view word = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (word.empty()) continue;
      // A line may reach kWidth exactly: 85 characters, a blank and a word of 6 make 92 and stay,
      // a word of 7 goes to the next line. The first word on a line skips the test, as breaking
      // before it would gain no room.
      if (wordOnLine && FLine.size() + 1 + word.size() > kWidth) {
        endLine();
        moveTo(column);
        wordOnLine = false;
      }
      if (wordOnLine) FLine += ' ';
      FLine += word;
      wordOnLine = true;
    }
  }
  // Writes the text as it is.
  void write(std::string_view text) { FLine += text; }
  void endLine() {
    if (!FOpen) return;
    // On a line of blanks alone the search gives npos, and npos + 1 wraps to 0, so all of it is
    // erased.
    FLine.erase(FLine.find_last_not_of(' ') + 1);
    FOut += FLine + '\n';
    FLine.clear();
    FOpen = false;
  }

 private:
  std::string& FOut;
  std::string FLine;
  bool FOpen = false;
};

// One entry of a list: "  TAG  help...", the help's blocks from the column on.
void appendEntry(std::string& out, const std::string& tag, std::string_view help,
                 std::size_t column) {
  // Its destructor writes a line that is still open, such as the tag of an entry without help,
  // before the next entry is appended.
  Columns lines(out);
  lines.startLine("  " + tag);
  lines.moveTo(column);
  bool onTagLine = true;
  std::size_t tagWidth = 0;
  const std::vector<HelpBlock> blocks = helpBlocks(help);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const HelpBlock& block = blocks[i];
    if (block.kind == HelpBlock::Kind::Paragraph) {
      if (!onTagLine) lines.moveTo(column);
      lines.fill(block.text, column);
    } else if (block.kind == HelpBlock::Kind::Verbatim) {
      if (onTagLine) lines.endLine();
      lines.moveTo(column + 2);
      lines.write(block.text);
    } else {
      // The items that follow each other share one column for their texts.
      if (i == 0 || blocks[i - 1].kind != HelpBlock::Kind::Item) {
        // Measured once, at the first item of a run: the tags fs, ordered and none give 7, so with
        // column 21 their texts start at 21 + 2 + 7 + 2 = 32.
        tagWidth = 0;
        for (std::size_t j = i; j < blocks.size() && blocks[j].kind == HelpBlock::Kind::Item; ++j)
          tagWidth = std::max(tagWidth, blocks[j].tag.size());
      }
      if (onTagLine) lines.endLine();
      lines.moveTo(column + 2);
      lines.write(block.tag);
      const std::size_t textColumn = column + 2 + tagWidth + 2;
      lines.moveTo(textColumn);
      lines.fill(block.text, textColumn);
    }
    lines.endLine();
    onTagLine = false;
  }
}

// For scripts, virtualOnly chooses between the commands that need --virtual and the others, so two
// calls list them all. For the command line it must be false: the test compares it with false
// there, and true would list nothing.
void appendCommands(std::string& out, Context context, bool virtualOnly, std::size_t column) {
  for (const CommandEntry& command : commandTable()) {
    if (!command.usedIn(context) ||
        (context == kScript && command.usedIn(kVirtualOnly)) != virtualOnly)
      continue;
    const std::string tag = plainText(commandSynopsis(command, context, SynopsisForm::Heading));
    appendEntry(out, tag, context == kScript ? command.scriptHelp : command.help, column);
  }
}

}  // namespace

std::string shortUsage() {
  std::string usage;
  for (const CommandEntry& command : commandTable()) {
    if (!command.usedIn(kCommandLine)) continue;
    // Only the first line finds usage empty and gets "Usage:"; seven blanks keep the others
    // aligned below it.
    usage += (usage.empty() ? "Usage: velquon " : "       velquon ") +
             plainText(commandSynopsis(command, kCommandLine, SynopsisForm::Usage)) + '\n';
  }
  for (Option option : {Option::Help, Option::Version})
    usage += "       velquon " + std::string(optionEntry(option).name) + '\n';
  return usage;
}

std::string fullHelp() {
  std::string help = shortUsage() + kDescription + "\nCommands:\n";
  appendCommands(help, kCommandLine, false, kCommandColumn);
  help += kAfterCommands;
  help += "\nOptions:\n";
  for (const OptionEntry& option : optionTable())
    appendEntry(help, plainText(optionHeading(option)), option.help, kOptionColumn);
  help += kScriptIntroduction;
  appendCommands(help, kScript, false, kScriptColumn);
  help += " With " + std::string(optionEntry(Option::Virtual).name) + " only:\n";
  appendCommands(help, kScript, true, kScriptColumn);
  return help + kAfterScriptCommands;
}

}  // namespace tool
