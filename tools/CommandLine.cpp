/*
 * Turns the program's arguments into an Invocation in one pass over the words and some checks
 * after it. Options fill the Invocation as they are met; of the positional words the first names
 * the command and the rest go to readArguments(). Whether the options suit the command is checked
 * at the end, because they may stand before its name, and the set of given options is kept for
 * that. Bad usage throws ToolError, while help and version return early with a null command.
 */
#include "tools/CommandLine.h"

#include "core/ScreenSettings.h"
#include "tools/PrintableText.h"
#include "tools/ToolError.h"
#include "tools/commands/Synopsis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

namespace tool {

namespace {

// The option an argument starting with "-" names, with the value it carries after "=".
struct OptionWord {
  const OptionEntry* entry = nullptr;
  std::optional<std::string> value;
};

OptionWord findOption(const std::string& argument) {
  for (const OptionEntry& entry : optionTable()) {
    if (argument == entry.name || (!entry.shortName.empty() && argument == entry.shortName))
      return {&entry, std::nullopt};
    // Only the long name can carry a value after =. Having the = in the test keeps a name from
    // matching a longer one that starts with it.
    if (argument.starts_with(std::string(entry.name) + "="))
      return {&entry, argument.substr(entry.name.size() + 1)};
  }
  return {};
}

}  // namespace

Invocation parseCommandLine(const std::vector<std::string>& arguments) {
  Invocation invocation;
  std::vector<std::string_view> positional;
  std::set<Option> given;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument and a lone - are too short to be options, so they count as positional
    // words, as does everything after --.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const auto [entry, value] = findOption(argument);
    // An option whose table entry has neither a value nor a valueSuffix refuses anything after =,
    // and is then reported as unknown.
    if (!entry || (value && entry->value.empty() && entry->valueSuffix.empty()))
      throw ToolError("unknown option " + argument);
    given.insert(entry->option);
    // The option's value: after "=", else the next argument.
    std::string file;
    if (!entry->value.empty()) {
      // ++i consumes the next argument, so the loop does not see it again, even when it starts
      // with -. An empty value, as in --lcd=, is treated as missing.
      file = value ? *value : i + 1 < arguments.size() ? arguments[++i] : "";
      if (file.empty())
        throw ToolError(
            std::string(entry->name) + " needs " +
            (entry->value == "FILE" ? std::string("a file name") : std::string(entry->value)));
    }
    switch (entry->option) {
      case Option::Help:
        return Invocation{};
      case Option::Version: {
        Invocation version;
        version.version = true;
        return version;
      }
      case Option::Virtual:
        // valueSuffix includes the =, so one is put before the value to compare them.
        if (value && "=" + *value != entry->valueSuffix)
          throw ToolError("unknown value in " + argument + " (only " + std::string(entry->name) +
                          std::string(entry->valueSuffix) + ")");
        invocation.virtualMode = value ? VirtualMode::Empty : VirtualMode::OnePanel;
        break;
      case Option::Trace:
        invocation.trace = true;
        break;
      case Option::Verbose:
        invocation.verbose = true;
        break;
      case Option::Lcd:
        invocation.lcdFile = file;
        break;
      case Option::Keymap:
        invocation.keymaps.push_back(file);
        break;
      case Option::Dither: {
        picture::Dither dither{};
        if (!picture::ditherFromName(file, dither))
          throw ToolError("unknown dithering " + quotedText(file) + " (fs, ordered or none)");
        invocation.dither = dither;
        break;
      }
      case Option::Invert:
        invocation.invert = true;
        break;
      case Option::Fps: {
        std::size_t used = 0;
        int fps = 0;
        try {
          fps = std::stoi(file, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        // used is the number of characters that stoi read: 2 of 3 for 25x, and 0 after an
        // exception, which cannot equal the size of file because an empty value was refused above.
        if (used != file.size() || fps < 1 || fps > 1000)
          throw ToolError("--fps takes a number of pictures a second, 1 to 1000, not " +
                          quotedText(file));
        invocation.fps = fps;
        break;
      }
      case Option::Priority: {
        const std::optional<hid::ScreenPriority> priority = core::parseScreenPriority(file);
        if (!priority)
          throw ToolError("unknown priority " + quotedText(file) + " (" +
                          core::screenPriorityChoices() + ")");
        if (!invocation.screen) invocation.screen.emplace();
        invocation.screen->priority = *priority;
        break;
      }
      case Option::Name: {
        if (!invocation.screen) invocation.screen.emplace();
        invocation.screen->name = file;
        if (const std::string problem = core::screenSettingsProblem(*invocation.screen);
            !problem.empty())
          throw ToolError("--name: " + problem);
        break;
      }
      case Option::For: {
        double seconds = 0;
        // from_chars also reads nan and inf. !(seconds > 0) refuses nan, for which the comparison
        // is false, and the upper limit refuses inf. That limit gives 4294967000 ms, below the
        // 32-bit maximum of 4294967295.
        const auto [end, error] = std::from_chars(file.data(), file.data() + file.size(), seconds);
        // Up to 49 days: an alert's time in milliseconds fits the screen's 32 bits.
        if (error != std::errc() || end != file.data() + file.size() || !(seconds > 0) ||
            seconds > 4294967.0)
          throw ToolError("--for takes a number of seconds above 0, not " + quotedText(file));
        invocation.forSeconds = seconds;
        break;
      }
    }
  }
  // Done after the loop so that --for may come before or after --priority and --name. 2.5 seconds
  // become 2500 ms.
  if (invocation.forSeconds && invocation.screen)
    invocation.screen->alertMs =
        static_cast<std::uint32_t>(std::lround(*invocation.forSeconds * 1000));
  if (positional.empty()) throw ToolError("no command given");

  const std::string_view name = positional.front();
  positional.erase(positional.begin());
  if (name == "help") return Invocation{};
  const CommandEntry* command = findCommand(name, kCommandLine);
  if (!command) throw ToolError("unknown command " + quotedText(name));
  invocation.command = command;

  const std::string synopsis =
      "velquon " + plainText(commandSynopsis(*command, kCommandLine, SynopsisForm::Usage));
  invocation.arguments = readArguments(*command, positional, std::nullopt, synopsis);
  for (Option option : given) {
    if (std::find(command->options.begin(), command->options.end(), option) ==
        command->options.end())
      throw ToolError(std::string(optionEntry(option).name) + " does not go with " +
                      std::string(name));
  }
  // Required options are looked for last, so a wrong number of words is reported before a missing
  // option.
  for (Option option : command->options) {
    const OptionEntry& entry = optionEntry(option);
    if (entry.required && !given.contains(option))
      throw ToolError(std::string(name) + " needs " + plainText(optionUsage(entry)));
  }
  return invocation;
}

}  // namespace tool
