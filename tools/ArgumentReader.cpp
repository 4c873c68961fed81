/*
 * Turns the words after a command's name into typed values, one for each entry of
 * command.arguments and in the same order. readArguments() first checks the number of words
 * against what the entries can take, then hands the words to Reader, which converts them or throws
 * ToolError. The accessors of CommandArguments unpack the values by index later, so a caller must
 * ask for the type that the entry's kind produced.
 */
#include "tools/ArgumentReader.h"

#include "tools/HexText.h"
#include "tools/PrintableText.h"
#include "tools/ToolError.h"

#include <charconv>
#include <limits>

namespace tool {

namespace {

// A decimal number, or a hex one written 0x...; nullopt when the word is not one or exceeds max.
std::optional<long long> parseNumber(std::string_view word, long long max) {
  // A bare 0x is too short for the prefix test, so it is read as decimal, stops at the x and is
  // refused. With the prefix cut off, 0x1F becomes 1F and gives 31.
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // The whole word must be consumed, so 12ms is refused.
  if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > max)
    return std::nullopt;
  return value;
}

// A 16-bit ID written as one to four hex digits.
std::optional<quint16> parseHexId(std::string_view word) {
  // Four hex digits reach at most FFFF, so the cast below loses nothing. A 0x prefix is not
  // accepted: from_chars stops at the x.
  if (word.empty() || word.size() > 4) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return static_cast<quint16>(value);
}

// Reads one command's arguments; every failure names the command.
class Reader {
 public:
  Reader(const CommandEntry& command, std::string_view synopsis)
      : FCommand(command), FSynopsis(synopsis) {}

  [[noreturn]] void fail(const std::string& reason) const {
    throw ToolError(std::string(FCommand.name) + ": " + reason);
  }
  [[noreturn]] void failCount() const { fail("expected \"" + std::string(FSynopsis) + "\""); }

  // A number from min to max, or the reason.
  int number(std::string_view word, long long min, long long max, const std::string& reason) const {
    // A malformed word and one out of range get the same message. The cast below needs max to fit
    // an int.
    const std::optional<long long> value = parseNumber(word, max);
    if (!value || *value < min) fail(reason + ", not " + quotedText(word));
    return static_cast<int>(*value);
  }

  quint8 hexByte(std::string_view word) const {
    const std::optional<quint8> byte = parseHexByte(word);
    if (!byte) fail("expected hex bytes like 0C, not " + quotedText(word));
    return *byte;
  }

  // One word of the kind.
  CommandArguments::Value value(const ArgumentEntry& argument, std::string_view word) const {
    const std::string placeholder(argument.placeholder);
    switch (argument.kind) {
      case ArgumentKind::File:
      case ArgumentKind::Text:
        return std::string(word);
      case ArgumentKind::OnOff:
        if (word == "on") return true;
        if (word == "off") return false;
        fail("expected on or off, not " + quotedText(word));
      case ArgumentKind::LedNumber:
        return number(word, 1, 5, "LED number must be 1 to 5");
      case ArgumentKind::Mask:
        return number(word, 0, 255, placeholder + " must be 0 to 255, in decimal or as 0x..");
      case ArgumentKind::Milliseconds:
        return number(word, 0, std::numeric_limits<int>::max(),
                      placeholder + " must be a number of milliseconds");
      case ArgumentKind::ReportLength:
        return number(word, 0, kMaxInputReportLength,
                      placeholder + " must be an input report length of 0 to " +
                          std::to_string(kMaxInputReportLength) + " bytes");
      case ArgumentKind::InterfaceNumber:
        return number(word, 1, 1 << 20, placeholder + " must be an interface number from 1");
      case ArgumentKind::UsbIds: {
        // Only the first colon splits the word. Without one both IDs stay empty, and a second
        // colon lands in the product part, where parseHexId() refuses it. 07C0:1501 gives 1984 and
        // 5377.
        const std::size_t colon = word.find(':');
        const std::optional<quint16> vendor =
            colon == std::string_view::npos ? std::nullopt : parseHexId(word.substr(0, colon));
        const std::optional<quint16> product =
            colon == std::string_view::npos ? std::nullopt : parseHexId(word.substr(colon + 1));
        if (!vendor || !product)
          fail("expected vendor:product as hex IDs like 07C0:1501, not " + quotedText(word));
        return UsbIds{*vendor, *product};
      }
      case ArgumentKind::HexBytes:
        return std::vector<quint8>{hexByte(word)};
    }
    fail("an argument of unknown kind");
  }

 private:
  const CommandEntry& FCommand;
  std::string_view FSynopsis;
};

bool takesRestOfLine(ArgumentKind kind) {
  return kind == ArgumentKind::File || kind == ArgumentKind::Text;
}

}  // namespace

bool CommandArguments::given(std::size_t i) const {
  // An index past the end counts as not given, as does the monostate that readArguments() stores
  // for a missing argument.
  return i < FValues.size() && !std::holds_alternative<std::monostate>(FValues[i]);
}

std::string CommandArguments::text(std::size_t i) const {
  return given(i) ? std::get<std::string>(FValues[i]) : std::string();
}

bool CommandArguments::on(std::size_t i) const {
  // There is no fallback here: at() throws for an index past the end, and std::get for a value
  // that is missing or of another type.
  return std::get<bool>(FValues.at(i));
}

int CommandArguments::number(std::size_t i, int fallback) const {
  return given(i) ? std::get<int>(FValues[i]) : fallback;
}

UsbIds CommandArguments::usbIds(std::size_t i) const {
  return std::get<UsbIds>(FValues.at(i));
}

const std::vector<quint8>& CommandArguments::bytes(std::size_t i) const {
  return std::get<std::vector<quint8>>(FValues.at(i));
}

CommandArguments readArguments(const CommandEntry& command,
                               const std::vector<std::string_view>& words,
                               std::optional<std::string_view> restOfLine,
                               std::string_view synopsis) {
  const Reader reader(command, synopsis);
  // How many words the arguments take: a script's file name or text takes all that are left, hex
  // bytes up to the longest report.
  std::size_t least = 0;
  std::size_t most = 0;
  for (const ArgumentEntry& argument : command.arguments) {
    const bool rest = restOfLine && takesRestOfLine(argument.kind);
    // Text is left out of the minimum because it may be empty.
    if (!argument.optional && argument.kind != ArgumentKind::Text) ++least;
    if (rest)
      most = words.size();
    else
      most += argument.kind == ArgumentKind::HexBytes ? kMaxInputReportLength : 1;
  }
  if (words.size() < least || words.size() > most) reader.failCount();

  std::vector<CommandArguments::Value> values;
  std::size_t next = 0;
  for (const ArgumentEntry& argument : command.arguments) {
    // The words have run out. Text still counts as given, with an empty string, while the other
    // kinds get monostate.
    if (next == words.size()) {
      values.emplace_back(argument.kind == ArgumentKind::Text
                              ? CommandArguments::Value(std::string())
                              : CommandArguments::Value());
    } else if (restOfLine && takesRestOfLine(argument.kind)) {
      // The words must be views into restOfLine, since the pointer difference is this word's
      // offset in it. Copying from there keeps the spacing between words: in a line of two spaces
      // and then my file.txt, start is 2 and the value is my file.txt.
      const std::size_t start = static_cast<std::size_t>(words[next].data() - restOfLine->data());
      values.emplace_back(std::string(restOfLine->substr(start)));
      next = words.size();
    } else if (argument.kind == ArgumentKind::HexBytes) {
      std::vector<quint8> bytes;
      // Hex bytes take every word that is left, so an argument after them would find none. The
      // words 0C 01 give the bytes 12 and 1.
      for (; next < words.size(); ++next) bytes.push_back(reader.hexByte(words[next]));
      values.emplace_back(std::move(bytes));
    } else {
      values.push_back(reader.value(argument, words[next++]));
    }
  }
  return CommandArguments(std::move(values));
}

}  // namespace tool
