/*
 * Parses the text that assigns LCDd key names to remote commands, builds the default text from the
 * table of remote keys, and decides which press events count as LCDd keys. The default text has
 * the COMMAND=NAME form that parse() reads.
 */
#include "lcdd/LcdKeyNames.h"

#include "protocol/RemoteKeyCodes.h"

#include <charconv>

namespace lcdd {

namespace {

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',';
}

// Bytes from 0x80 up fail whether char is signed or not: as negative values they are below the
// space, as positive ones above 0x7F.
bool isNameCharacter(char c) {
  return c > ' ' && c < 0x7F && c != ',' && c != '=';
}

}  // namespace

std::optional<LcdKeyNames> LcdKeyNames::parse(std::string_view text, std::string& error) {
  LcdKeyNames map;
  std::array<bool, kCommands> given{};
  std::size_t at = 0;
  while (at < text.size()) {
    if (isSeparator(text[at])) {
      ++at;
      continue;
    }
    // In "16=Up,17=Down" the first entry spans positions 0 to 4; the comma at 5 is skipped on the
    // next round.
    std::size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    const std::string_view entry = text.substr(at, end - at);
    at = end;
    // Splits at the first '='; a second one lands in the name and is refused there.
    const std::size_t equals = entry.find('=');
    std::string quoted = "\"";
    quoted.append(entry).append("\"");
    if (equals == std::string_view::npos) {
      error = "key map entry " + quoted + " is not COMMAND=NAME";
      return std::nullopt;
    }
    const std::string_view number = entry.substr(0, equals);
    const std::string_view name = entry.substr(equals + 1);
    int command = -1;
    const auto [end_of_number, failure] =
        std::from_chars(number.data(), number.data() + number.size(), command);
    // from_chars accepts a minus sign for an int, hence the check below 0, and stops quietly at
    // the x of "12x", hence the check of the end.
    if (number.empty() || failure != std::errc() ||
        end_of_number != number.data() + number.size() || command < 0 || command >= kCommands) {
      error = "key map entry " + quoted + ": the command must be a number from 0 to 127";
      return std::nullopt;
    }
    if (name.empty() || name.size() > kMaxNameLength) {
      error = "key map entry " + quoted + ": the key name must have 1 to 32 characters";
      return std::nullopt;
    }
    for (char c : name) {
      if (!isNameCharacter(c)) {
        error = "key map entry " + quoted + ": the key name may hold printable ASCII only";
        return std::nullopt;
      }
    }
    if (given[static_cast<std::size_t>(command)]) {
      error = "key map: command " + std::to_string(command) + " is given twice";
      return std::nullopt;
    }
    given[static_cast<std::size_t>(command)] = true;
    map.FNames[static_cast<std::size_t>(command)] = std::string(name);
  }
  return map;
}

const std::string& LcdKeyNames::defaultText() {
  // Built on the first call only; later calls return the same string.
  static const std::string text = [] {
    std::string entries;
    for (const protocol::RemoteKey& key : protocol::kRemoteKeys) {
      if (key.lcddKey.empty()) continue;
      if (!entries.empty()) entries += ' ';
      entries += std::to_string(key.command) + "=" + std::string(key.lcddKey);
    }
    return entries;
  }();
  return text;
}

// The pointer leads into this object's own string, so it must not outlive the object.
const char* LcdKeyNames::keyFor(int command) const {
  if (command < 0 || command >= kCommands) return nullptr;
  const std::string& name = FNames[static_cast<std::size_t>(command)];
  return name.empty() ? nullptr : name.c_str();
}

bool KeyRepeater::isKey(protocol::PressKind kind, long long atMs) {
  switch (kind) {
    case protocol::PressKind::Press:
      FPressedAt = atMs;
      FLastKeyAt = atMs;
      return true;
    case protocol::PressKind::Hold:
      // Both times must have passed. With a delay of 500 and an interval of 100, a press at 0
      // makes a hold at 450 no key and one at 560 a key; 650 is then too early and 670 a key
      // again.
      if (atMs - FPressedAt < FDelayMs || atMs - FLastKeyAt < FIntervalMs) return false;
      FLastKeyAt = atMs;
      return true;
    case protocol::PressKind::Release:
      break;
  }
  return false;
}

}  // namespace lcdd
