/*
 * Builds the written form of commands and options from their table entries, as lists of styled
 * pieces. The local builders for an argument and for an option with its value return lists of
 * their own, which the exported functions join. The blank before an argument or option comes from
 * the function that joins it, not from the part itself. plainText() drops the styles.
 */
#include "tools/commands/Synopsis.h"

namespace tool {

namespace {

using Style = SynopsisPiece::Style;

// Copies the pieces unmerged, so a blank followed by the "[" of an optional argument stays two
// Plain pieces. more must be another list: a vector cannot insert its own range.
void append(Synopsis& synopsis, const Synopsis& more) {
  synopsis.insert(synopsis.end(), more.begin(), more.end());
}

void appendPlain(Synopsis& synopsis, std::string_view text) {
  if (!synopsis.empty() && synopsis.back().style == Style::Plain)
    synopsis.back().text += text;
  else
    synopsis.push_back({Style::Plain, std::string(text)});
}

Synopsis argumentSynopsis(const ArgumentEntry& argument) {
  Synopsis synopsis;
  if (argument.optional) appendPlain(synopsis, "[");
  if (argument.kind == ArgumentKind::OnOff) {
    synopsis.push_back({Style::Literal, "on"});
    appendPlain(synopsis, "|");
    synopsis.push_back({Style::Literal, "off"});
  } else if (argument.kind == ArgumentKind::HexBytes) {
    // The placeholder twice and then dots, for one or more bytes: XX gives "XX XX ...".
    synopsis.push_back({Style::Placeholder, std::string(argument.placeholder)});
    appendPlain(synopsis, " ");
    synopsis.push_back({Style::Placeholder, std::string(argument.placeholder)});
    appendPlain(synopsis, " ...");
  } else {
    synopsis.push_back({Style::Placeholder, std::string(argument.placeholder)});
  }
  if (argument.optional) appendPlain(synopsis, "]");
  return synopsis;
}

// "--keymap FILE", "--virtual[=empty]".
Synopsis optionWithValue(const OptionEntry& option) {
  Synopsis synopsis = {{Style::Literal, std::string(option.name)}};
  if (!option.valueSuffix.empty()) {
    appendPlain(synopsis, "[");
    synopsis.push_back({Style::Literal, std::string(option.valueSuffix)});
    appendPlain(synopsis, "]");
  }
  if (!option.value.empty()) {
    appendPlain(synopsis, " ");
    synopsis.push_back({Style::Placeholder, std::string(option.value)});
  }
  return synopsis;
}

}  // namespace

Synopsis optionHeading(const OptionEntry& option) {
  Synopsis synopsis;
  if (!option.shortName.empty()) {
    synopsis.push_back({Style::Literal, std::string(option.shortName)});
    appendPlain(synopsis, ", ");
  }
  append(synopsis, optionWithValue(option));
  return synopsis;
}

Synopsis optionUsage(const OptionEntry& option) {
  if (option.required) return optionWithValue(option);
  Synopsis synopsis = {{Style::Plain, "["}};
  append(synopsis, optionWithValue(option));
  // Merges with a bracket that ends the option itself: "[--virtual[=empty]]" ends in the single
  // piece "]]".
  appendPlain(synopsis, option.repeatable ? "]..." : "]");
  return synopsis;
}

Synopsis commandSynopsis(const CommandEntry& command, Context context, SynopsisForm form) {
  Synopsis synopsis = {{Style::Literal, std::string(command.name)}};
  // Called twice, so that needed arguments precede the options and optional ones follow them,
  // whatever their order in the table.
  const auto addArguments = [&](bool optional) {
    for (const ArgumentEntry& argument : command.arguments) {
      if (argument.optional != optional) continue;
      appendPlain(synopsis, " ");
      append(synopsis, argumentSynopsis(argument));
    }
  };
  addArguments(false);
  if (context == kCommandLine) {
    for (Option option : command.options) {
      const OptionEntry& entry = optionEntry(option);
      // A heading keeps just the required options, so optionUsage() adds no brackets there.
      if (form == SynopsisForm::Heading && !entry.required) continue;
      appendPlain(synopsis, " ");
      append(synopsis, optionUsage(entry));
    }
  }
  addArguments(true);
  return synopsis;
}

std::string plainText(const Synopsis& synopsis) {
  std::string text;
  for (const SynopsisPiece& piece : synopsis) text += piece.text;
  return text;
}

std::vector<std::string> placeholders(const CommandEntry& command, Context context) {
  std::vector<std::string> names;
  // On/off arguments are written as literals and have no placeholder to mention. A HexBytes name
  // is listed once, though its synopsis shows it twice.
  for (const ArgumentEntry& argument : command.arguments)
    if (argument.kind != ArgumentKind::OnOff) names.emplace_back(argument.placeholder);
  if (context == kCommandLine)
    for (Option option : command.options)
      if (!optionEntry(option).value.empty()) names.emplace_back(optionEntry(option).value);
  return names;
}

}  // namespace tool
