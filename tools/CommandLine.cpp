#include "CommandLine.h"

#include "PrintableText.h"
#include "Synopsis.h"
#include "ToolError.h"

#include <algorithm>
#include <optional>
#include <set>

namespace tool {

namespace {

// The option an argument starting with "-" names, with the value it carries after "=".
struct OptionWord {
  const OptionSpec* spec = nullptr;
  std::optional<std::string> value;
};

OptionWord findOption(const std::string& argument) {
  for (const OptionSpec& spec : optionTable()) {
    if (argument == spec.name || (!spec.shortName.empty() && argument == spec.shortName))
      return {&spec, std::nullopt};
    if (argument.starts_with(std::string(spec.name) + "="))
      return {&spec, argument.substr(spec.name.size() + 1)};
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
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const auto [spec, value] = findOption(argument);
    if (!spec || (value && spec->value.empty() && spec->valueSuffix.empty()))
      throw ToolError("unknown option " + argument);
    given.insert(spec->option);
    // The option's value: after "=", else the next argument.
    std::string file;
    if (!spec->value.empty()) {
      file = value ? *value : i + 1 < arguments.size() ? arguments[++i] : "";
      if (file.empty()) throw ToolError(std::string(spec->name) + " needs a file name");
    }
    switch (spec->option) {
      case Option::Help:
        return Invocation{};
      case Option::Virtual:
        if (value && "=" + *value != spec->valueSuffix)
          throw ToolError("unknown value in " + argument + " (only " + std::string(spec->name) +
                          std::string(spec->valueSuffix) + ")");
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
    }
  }
  if (positional.empty()) throw ToolError("no command given");

  const std::string_view name = positional.front();
  positional.erase(positional.begin());
  if (name == "help") return Invocation{};
  const CommandSpec* command = findCommand(name, kCommandLine);
  if (!command) throw ToolError("unknown command " + quotedText(name));
  invocation.command = command;

  const std::string synopsis =
      "velquon " + plainText(commandSynopsis(*command, kCommandLine, SynopsisForm::Usage));
  invocation.arguments = readArguments(*command, positional, std::nullopt, synopsis);
  for (Option option : given) {
    if (std::find(command->options.begin(), command->options.end(), option) ==
        command->options.end())
      throw ToolError(std::string(optionSpec(option).name) + " does not go with " +
                      std::string(name));
  }
  for (Option option : command->options) {
    const OptionSpec& spec = optionSpec(option);
    if (spec.required && !given.contains(option))
      throw ToolError(std::string(name) + " needs " + plainText(optionUsage(spec)));
  }
  return invocation;
}

}  // namespace tool
