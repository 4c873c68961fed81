#pragma once

#include "tools/commands/CommandTable.h"

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A command's arguments, read as its entry of the command table describes them, alike on the
// command line and in a script.
namespace tool {

struct UsbIds {
  quint16 vendorId = 0;
  quint16 productId = 0;
};

// The values of a command's arguments, in the order of its entry.
class CommandArguments {
 public:
  using Value = std::variant<std::monostate, std::string, bool, int, UsbIds, std::vector<quint8>>;

  CommandArguments() = default;
  explicit CommandArguments(std::vector<Value> values) : FValues(std::move(values)) {}

  // Whether argument i was given (an optional one may be missing).
  bool given(std::size_t i) const;
  // A File or Text argument; empty when it was not given.
  std::string text(std::size_t i) const;
  // An OnOff argument.
  bool on(std::size_t i) const;
  // A number (LedNumber, Mask, Milliseconds, ReportLength, InterfaceNumber), or the fallback when
  // it was not given.
  int number(std::size_t i, int fallback = 0) const;
  UsbIds usbIds(std::size_t i) const;
  const std::vector<quint8>& bytes(std::size_t i) const;

 private:
  std::vector<Value> FValues;
};

// Reads the words after the command's name. In a script, restOfLine is the line after the name,
// the words are views into it, and a File or Text argument is the line from its first word on;
// on the command line restOfLine is nullopt and each word is one argument. Throws ToolError
// "NAME: reason" for a bad value or, naming the synopsis, for too few or too many words.
CommandArguments readArguments(const CommandEntry& command,
                               const std::vector<std::string_view>& words,
                               std::optional<std::string_view> restOfLine,
                               std::string_view synopsis);

}  // namespace tool
