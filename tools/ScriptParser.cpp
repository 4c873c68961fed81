#include "ScriptParser.h"

#include "HexText.h"
#include "PrintableText.h"
#include "ToolError.h"

#include <charconv>
#include <limits>

namespace tool {

namespace {

constexpr int kMaxInputReportLength = 64;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number, or a hex one written 0x...; nullopt when the word is not one or exceeds max.
std::optional<long long> parseNumber(std::string_view word, long long max) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > max)
    return std::nullopt;
  return value;
}

// A 16-bit ID written as one to four hex digits.
std::optional<quint16> parseHexId(std::string_view word) {
  if (word.empty() || word.size() > 4) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return static_cast<quint16>(value);
}

// Parses the words after the command name of one command.
class Arguments {
 public:
  Arguments(std::string_view name, std::string_view rest, std::string_view synopsis)
      : FName(name), FRest(rest), FWords(splitWords(rest)), FSynopsis(synopsis) {}

  std::size_t count() const { return FWords.size(); }
  std::string_view word(std::size_t i) const { return FWords.at(i); }

  void expectCount(std::size_t min, std::size_t max) const {
    if (FWords.size() < min || FWords.size() > max)
      fail("expected \"" + std::string(FSynopsis) + "\"");
  }

  // Everything after the command name: a file name may contain blanks.
  std::string fileName() const {
    if (FWords.empty()) fail("expected \"" + std::string(FSynopsis) + "\"");
    return std::string(FRest);
  }

  bool onOff(std::size_t i) const {
    const std::string_view value = word(i);
    if (value == "on") return true;
    if (value == "off") return false;
    fail("expected on or off, not " + quotedText(value));
  }

  [[noreturn]] void fail(const std::string& reason) const {
    throw ToolError(std::string(FName) + ": " + reason);
  }

 private:
  std::string_view FName;
  std::string_view FRest;
  std::vector<std::string_view> FWords;
  std::string_view FSynopsis;
};

ScriptCommand parseCommand(std::string_view name, std::string_view rest) {
  if (name == "show") return ShowCommand{Arguments(name, rest, "show FILE").fileName()};
  if (name == "save") return SaveCommand{Arguments(name, rest, "save FILE").fileName()};
  if (name == "lcd") return LcdCommand{Arguments(name, rest, "lcd FILE").fileName()};
  if (name == "echo") return EchoCommand{std::string(rest)};
  if (name == "rotate") {
    const Arguments args(name, rest, "rotate on|off");
    args.expectCount(1, 1);
    return RotateCommand{args.onOff(0)};
  }
  if (name == "led") {
    const Arguments args(name, rest, "led N on|off");
    args.expectCount(2, 2);
    const std::optional<long long> led = parseNumber(args.word(0), 5);
    if (!led || *led < 1) args.fail("LED number must be 1 to 5, not " + quotedText(args.word(0)));
    return LedCommand{static_cast<int>(*led), args.onOff(1)};
  }
  if (name == "ledbits") {
    const Arguments args(name, rest, "ledbits MASK on|off");
    args.expectCount(2, 2);
    const std::optional<long long> mask = parseNumber(args.word(0), 255);
    if (!mask)
      args.fail("MASK must be 0 to 255, in decimal or as 0x.., not " + quotedText(args.word(0)));
    return LedBitsCommand{static_cast<quint8>(*mask), args.onOff(1)};
  }
  if (name == "wait") {
    const Arguments args(name, rest, "wait MS");
    args.expectCount(1, 1);
    const std::optional<long long> ms = parseNumber(args.word(0), std::numeric_limits<int>::max());
    if (!ms) args.fail("MS must be a number of milliseconds, not " + quotedText(args.word(0)));
    return WaitCommand{static_cast<int>(*ms)};
  }
  if (name == "list") {
    Arguments(name, rest, "list").expectCount(0, 0);
    return ListCommand{};
  }
  if (name == "leds") {
    Arguments(name, rest, "leds").expectCount(0, 0);
    return LedsCommand{};
  }
  if (name == "plug") {
    const Arguments args(name, rest, "plug VVVV:PPPP [LEN]");
    args.expectCount(1, 2);
    const std::string_view ids = args.word(0);
    const std::size_t colon = ids.find(':');
    const std::optional<quint16> vendor =
        colon == std::string_view::npos ? std::nullopt : parseHexId(ids.substr(0, colon));
    const std::optional<quint16> product =
        colon == std::string_view::npos ? std::nullopt : parseHexId(ids.substr(colon + 1));
    if (!vendor || !product)
      args.fail("expected vendor:product as hex IDs like 07C0:1501, not " + quotedText(ids));
    PlugCommand plug{*vendor, *product, 8};
    if (args.count() == 2) {
      const std::optional<long long> length = parseNumber(args.word(1), kMaxInputReportLength);
      if (!length)
        args.fail("LEN must be an input report length of 0 to " +
                  std::to_string(kMaxInputReportLength) + " bytes, not " +
                  quotedText(args.word(1)));
      plug.inputReportLength = static_cast<quint16>(*length);
    }
    return plug;
  }
  if (name == "unplug") {
    const Arguments args(name, rest, "unplug [N]");
    args.expectCount(0, 1);
    if (args.count() == 0) return UnplugCommand{0};
    const std::optional<long long> number = parseNumber(args.word(0), 1 << 20);
    if (!number || *number < 1)
      args.fail("N must be an interface number from 1, not " + quotedText(args.word(0)));
    return UnplugCommand{static_cast<int>(*number)};
  }
  if (name == "receive") {
    const Arguments args(name, rest, "receive HH HH ...");
    args.expectCount(1, kMaxInputReportLength);
    ReceiveCommand receive;
    for (std::size_t i = 0; i < args.count(); ++i) {
      const std::optional<quint8> byte = parseHexByte(args.word(i));
      if (!byte) args.fail("expected hex bytes like 0C, not " + quotedText(args.word(i)));
      receive.report.push_back(*byte);
    }
    return receive;
  }
  throw ToolError("unknown command " + quotedText(name));
}

}  // namespace

std::optional<ScriptCommand> parseScriptLine(std::string_view line) {
  const std::size_t comment = line.find('#');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  line = trimmed(line);
  if (line.empty()) return std::nullopt;
  std::size_t nameEnd = 0;
  while (nameEnd < line.size() && line[nameEnd] != ' ' && line[nameEnd] != '\t') ++nameEnd;
  return parseCommand(line.substr(0, nameEnd), trimmed(line.substr(nameEnd)));
}

std::string commandName(const ScriptCommand& command) {
  static constexpr const char* kNames[] = {"show",    "rotate", "led",  "ledbits", "wait",
                                           "save",    "echo",   "list", "plug",    "unplug",
                                           "receive", "lcd",    "leds"};
  static_assert(std::size(kNames) == std::variant_size_v<ScriptCommand>);
  return kNames[command.index()];
}

}  // namespace tool
