/*
 * Turns the driver's configuration keys into one checked Settings value. Each text comes through
 * the lookup function, is parsed and range-checked, and is stored in a local Settings that the
 * caller gets only if everything passes. The first bad value ends the reading with a sentence in
 * error. Keys that are not set leave the defaults in place; KeyMap's default is a text that goes
 * through the same parser as a configured one.
 */
#include "lcdd/Settings.h"

#include "core/ScreenSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lcdd {

namespace {

std::string lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F may have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The number must fill the whole text: "12" gives 12, while "12px" stops from_chars before the end
// and gives nothing. A leading "+", an inner blank and a number too large for int are refused too.
std::optional<int> parseInteger(const std::string& text) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Reads Key as a whole number in [Minimum, Maximum]; keeps Value when the key is not set.
bool readInteger(const std::function<std::optional<std::string>(const char*)>& lookup,
                 const char* key, int minimum, int maximum, int& value, std::string& error) {
  const std::optional<std::string> text = lookup(key);
  if (!text) return true;
  const std::optional<int> number = parseInteger(trimmed(*text));
  if (!number || *number < minimum || *number > maximum) {
    error = std::string(key) + "=\"" + *text + "\" is not a whole number from " +
            std::to_string(minimum) + " to " + std::to_string(maximum);
    return false;
  }
  value = *number;
  return true;
}

}  // namespace

std::optional<Settings> Settings::read(
    const std::function<std::optional<std::string>(const char* key)>& lookup, std::string& error) {
  Settings settings;
  // A key that is not set and one holding just blanks both end up empty here, so a blank Device
  // does not clash with a Serial.
  settings.device = trimmed(lookup("Device").value_or(""));
  settings.serial = trimmed(lookup("Serial").value_or(""));
  if (!settings.device.empty() && !settings.serial.empty()) {
    error = "give either Device or Serial, not both";
    return std::nullopt;
  }

  settings.frameLog = trimmed(lookup("FrameLog").value_or(""));

  if (const std::optional<std::string> text = lookup("Rotate180")) {
    const std::string value = lowered(trimmed(*text));
    if (value == "yes" || value == "true" || value == "on" || value == "1") {
      settings.rotate180 = true;
    } else if (value == "no" || value == "false" || value == "off" || value == "0") {
      settings.rotate180 = false;
    } else {
      error = "Rotate180=\"" + *text + "\" is neither yes nor no";
      return std::nullopt;
    }
  }

  if (const std::optional<std::string> text = lookup("CellSize")) {
    // Lowering the text lets "6X8" pass as "6x8": the cross is at index 1, which leaves "6" and
    // "8" to parse. "6 x 8" is refused, since blanks inside are not trimmed.
    const std::string value = lowered(trimmed(*text));
    const std::size_t cross = value.find('x');
    const std::optional<int> width =
        cross == std::string::npos ? std::nullopt : parseInteger(value.substr(0, cross));
    const std::optional<int> height =
        cross == std::string::npos ? std::nullopt : parseInteger(value.substr(cross + 1));
    // A missing number becomes 0 just to fill the struct; the test below still refuses it through
    // width and height.
    settings.cell = CellSize{width.value_or(0), height.value_or(0)};
    if (!width || !height || !settings.cell.valid()) {
      error = "CellSize=\"" + *text + "\" is not WIDTHxHEIGHT with a width of " +
              std::to_string(CellSize::kMinWidth) + " to " + std::to_string(CellSize::kMaxWidth) +
              " and a height of " + std::to_string(CellSize::kMinHeight) + " to " +
              std::to_string(CellSize::kMaxHeight) + " pixels";
      return std::nullopt;
    }
  }

  std::string keyError;
  const std::optional<LcdKeyNames> keys =
      LcdKeyNames::parse(lookup("KeyMap").value_or(LcdKeyNames::defaultText()), keyError);
  if (!keys) {
    error = "KeyMap: " + keyError;
    return std::nullopt;
  }
  settings.keys = *keys;

  if (const std::optional<std::string> text = lookup("RemoteAddress")) {
    // "any" keeps the default of -1. That number cannot be written out, as the accepted range
    // starts at 0.
    if (lowered(trimmed(*text)) != "any" &&
        !readInteger(lookup, "RemoteAddress", 0, 31, settings.remoteAddress, error)) {
      error += ", nor \"any\"";
      return std::nullopt;
    }
  }
  if (!readInteger(lookup, "KeyRepeatDelay", 0, 10000, settings.keyRepeatDelayMs, error) ||
      !readInteger(lookup, "KeyRepeatInterval", 50, 10000, settings.keyRepeatIntervalMs, error))
    return std::nullopt;

  const std::optional<std::string> priority = lookup("Priority");
  const std::optional<std::string> name = lookup("Name");
  // Either key alone is enough to create the screen settings; the other one then keeps its default
  // from ScreenSettings.
  if (priority || name) {
    hid::ScreenSettings screen;
    if (priority) {
      const std::optional<hid::ScreenPriority> given =
          core::parseScreenPriority(trimmed(*priority));
      if (!given) {
        error = "Priority=\"" + *priority + "\" is none of " + core::screenPriorityChoices();
        return std::nullopt;
      }
      screen.priority = *given;
    }
    if (name) screen.name = trimmed(*name);
    if (const std::string problem = core::screenSettingsProblem(screen); !problem.empty()) {
      error = "Name=\"" + name.value_or("") + "\": " + problem;
      return std::nullopt;
    }
    settings.screen = screen;
  }
  return settings;
}

}  // namespace lcdd
