/*
 * Turns the text of a TOML settings file into a ServiceSettings value, or throws SettingsError at
 * the first thing it cannot use. readServiceSettings loads the file and hands its text to
 * parseServiceSettings, which walks the top-level keys and sends each [[led]] table through
 * readRule. readRule settles the source first, because the source decides which other keys are
 * allowed and which are read. Nothing is kept between calls, and a failure leaves the caller with
 * no half-filled settings.
 */
#include "service/leds/ServiceSettings.h"

#include <toml++/toml.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace service {

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& fileName, const toml::source_region& where,
                       const std::string& what) {
  throw SettingsError(fileName + ":" + std::to_string(where.begin.line) + ": " + what);
}

// A source added here needs an entry in kKeys too: readRule looks it up there with at(), which
// throws std::out_of_range for a missing one.
const std::map<std::string, LedRule::Source> kSources = {
    {"disk", LedRule::Source::Disk},   {"network", LedRule::Source::Network},
    {"cpu", LedRule::Source::Cpu},     {"unit", LedRule::Source::Unit},
    {"file", LedRule::Source::File},   {"heartbeat", LedRule::Source::Heartbeat},
    {"timer", LedRule::Source::Timer},
};

// The keys that a rule of each source may have, beside led and source.
const std::map<LedRule::Source, std::set<std::string>> kKeys = {
    {LedRule::Source::Disk, {"disks", "interval-ms"}},
    {LedRule::Source::Network, {"interface", "interval-ms"}},
    {LedRule::Source::Cpu, {"above", "interval-ms"}},
    {LedRule::Source::Unit, {"unit", "slice", "interval-ms"}},
    {LedRule::Source::File, {"path", "interval-ms"}},
    {LedRule::Source::Heartbeat, {}},
    {LedRule::Source::Timer, {"on-ms", "off-ms"}},
};

std::chrono::milliseconds defaultInterval(LedRule::Source source) {
  switch (source) {
    case LedRule::Source::Disk:
    case LedRule::Source::Network:
      return 100ms;  // a blink per look while active, as the kernel's activity triggers
    case LedRule::Source::Cpu:
    case LedRule::Source::Unit:
      return 1000ms;
    case LedRule::Source::File:
      return 250ms;
    default:
      return 0ms;
  }
}

// A name that goes into a path as one component.
bool plainName(const std::string& name) {
  // Refusing a slash, "." and ".." keeps a name from leading out of the directory it is joined to:
  // "sda" passes, "../sda" does not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A missing key, another type and an empty string all fail, so the caller gets a string with
// something in it. With no node to point at, the error names the line of the rule's table.
std::string text(const toml::table& rule, const char* key, const std::string& fileName) {
  const toml::node* node = rule.get(key);
  if (!node || !node->is_string() || node->as_string()->get().empty())
    fail(fileName, node ? node->source() : rule.source(),
         std::string(key) + " must be given, as a string");
  return node->as_string()->get();
}

// Both ends of the range are allowed. The fallback is returned without a range check, so it may
// lie outside what a file can give.
long number(const toml::table& rule, const char* key, long lowest, long highest, long fallback,
            const std::string& fileName) {
  const toml::node* node = rule.get(key);
  if (!node) return fallback;
  const std::optional<std::int64_t> value = node->value<std::int64_t>();
  // value() also converts, so 100.0 would come back as 100 and true as 1; is_integer() refuses
  // them.
  if (!node->is_integer() || !value || *value < lowest || *value > highest)
    fail(fileName, node->source(),
         std::string(key) + " must be a whole number from " + std::to_string(lowest) + " to " +
             std::to_string(highest));
  return static_cast<long>(*value);
}

LedRule readRule(const toml::table& table, const std::string& fileName) {
  LedRule rule;
  // Kept so that a second rule for the same LED can be refused with the line of the first.
  rule.line = static_cast<int>(table.source().begin.line);
  const toml::node* led = table.get("led");
  if (!led || !led->is_integer() || led->as_integer()->get() < 1 || led->as_integer()->get() > 5)
    fail(fileName, led ? led->source() : table.source(),
         "led must be the number of one of the panel's LEDs, 1 to 5");
  rule.led = static_cast<int>(led->as_integer()->get());
  const std::string source = text(table, "source", fileName);
  const auto found = kSources.find(source);
  if (found == kSources.end())
    fail(fileName, table.get("source")->source(),
         "unknown source \"" + source + "\" (disk, network, cpu, unit, file, heartbeat or timer)");
  rule.source = found->second;
  const std::set<std::string>& allowed = kKeys.at(rule.source);
  // A key of another source is refused, not ignored: a cpu rule with a path fails at the line of
  // that key.
  for (const auto& [key, node] : table)
    if (key != "led" && key != "source" && !allowed.count(std::string(key.str())))
      fail(fileName, node.source(),
           "a " + source + " rule has no key \"" + std::string(key.str()) + "\"");
  // Heartbeat and timer rules with this key have failed above, so they get the fallback of 0,
  // although 10 is the lowest a file may give.
  rule.interval = std::chrono::milliseconds(
      number(table, "interval-ms", 10, 60000, defaultInterval(rule.source).count(), fileName));
  switch (rule.source) {
    case LedRule::Source::Disk:
      // Without the key the list stays empty, which means all disks. An empty list in the file is
      // an error, so "all" is chosen just by leaving the key out.
      if (const toml::node* disks = table.get("disks")) {
        const toml::array* list = disks->as_array();
        if (!list || list->empty())
          fail(fileName, disks->source(), "disks must be a list of disks' names (\"sda\")");
        for (const toml::node& disk : *list) {
          if (!disk.is_string() || !plainName(disk.as_string()->get()))
            fail(fileName, disk.source(), "disks must be a list of disks' names (\"sda\")");
          rule.disks.push_back(disk.as_string()->get());
        }
      }
      break;
    case LedRule::Source::Network:
      rule.interface = text(table, "interface", fileName);
      if (!plainName(rule.interface))
        fail(fileName, table.get("interface")->source(), "interface must be an interface's name");
      break;
    case LedRule::Source::Cpu:
      // The highest threshold is 99 because the LED is lit above it, and no load is above 100
      // percent.
      rule.above = static_cast<int>(number(table, "above", 0, 99, 50, fileName));
      break;
    case LedRule::Source::Unit:
      rule.unit = text(table, "unit", fileName);
      // The suffix has 8 characters, so under 9 there is no name before it. The size is tested
      // before compare(), since size() - 8 would wrap round for a shorter string. In
      // "ssh.service", 11 characters, the suffix starts at 3.
      if (!plainName(rule.unit) || rule.unit.size() < 9 ||
          rule.unit.compare(rule.unit.size() - 8, 8, ".service") != 0)
        fail(fileName, table.get("unit")->source(),
             "unit must name a service (\"ssh.service\"): only a service has processes to show");
      // Tested first because text() fails on a missing key; without one, the rule keeps LedRule's
      // default slice.
      if (table.get("slice")) {
        rule.slice = text(table, "slice", fileName);
        if (!plainName(rule.slice))
          fail(fileName, table.get("slice")->source(),
               "slice must name a slice (\"system.slice\")");
      }
      break;
    case LedRule::Source::File:
      rule.path = text(table, "path", fileName);
      break;
    case LedRule::Source::Heartbeat:
      break;
    case LedRule::Source::Timer:
      rule.on = std::chrono::milliseconds(number(table, "on-ms", 10, 60000, 500, fileName));
      rule.off = std::chrono::milliseconds(number(table, "off-ms", 10, 60000, 500, fileName));
      break;
  }
  return rule;
}

}  // namespace

ServiceSettings parseServiceSettings(std::string_view text, const std::string& fileName) {
  toml::table document;
  try {
    document = toml::parse(text, fileName);
  } catch (const toml::parse_error& error) {
    fail(fileName, error.source(), "not a valid TOML file: " + std::string(error.description()));
  }
  ServiceSettings settings;
  for (const auto& [key, node] : document) {
    if (key == "lirc-socket") {
      if (!node.is_string() || node.as_string()->get().empty())
        fail(fileName, node.source(), "lirc-socket must be a socket's path");
      settings.lircSocket = node.as_string()->get();
    } else if (key == "led") {
      // False for a single [led] table and for an empty list. Where it is true, as_table() below
      // is not null for any element.
      if (!node.is_array_of_tables())
        fail(fileName, node.source(), "led must be [[led]] tables, one for each rule");
      std::map<int, int> taken;  // LED -> line
      for (const toml::node& element : *node.as_array()) {
        LedRule rule = readRule(*element.as_table(), fileName);
        // emplace() leaves an entry that exists as it is and returns it, so for a second rule on
        // LED 3 at->second is still the line of the first.
        const auto [at, fresh] = taken.emplace(rule.led, rule.line);
        if (!fresh)
          fail(fileName, element.source(),
               "LED " + std::to_string(rule.led) + " has a rule already (line " +
                   std::to_string(at->second) + ")");
        settings.leds.push_back(std::move(rule));
      }
    } else {
      fail(fileName, node.source(), "unknown setting \"" + std::string(key.str()) + "\"");
    }
  }
  return settings;
}

// A file that cannot be opened gives an error without a line. An empty one gives empty text, which
// parses to settings with no socket path and no rules.
ServiceSettings readServiceSettings(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw SettingsError(path + ": cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  return parseServiceSettings(text.str(), path);
}

}  // namespace service
