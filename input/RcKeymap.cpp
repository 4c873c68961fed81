/*
 * Parses key map files in TOML into a map from RC5 scancode to key code and, where asked, a map
 * from scancode to route. The file reader loads the whole text and hands it to the parser, which
 * goes over the [[protocols]] entries twice, first for scancodes and then for routes. Both passes
 * fill local maps, which are copied to the caller's only after all checks. Faulty content ends in
 * an RcKeymapError, while entries for other protocols merely leave a note.
 */
#include "input/RcKeymap.h"

#include "input/KeyNames.h"

#include <toml++/toml.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace remote {

namespace {

constexpr int kMaxAddress = 31;
constexpr int kMaxCommand = 127;

[[noreturn]] void fail(const std::string& fileName, const toml::source_region& where,
                       const std::string& what) {
  throw RcKeymapError(fileName + ":" + std::to_string(where.begin.line) + ": " + what);
}

std::string quoted(std::string_view text) {
  std::string result(1, '"');
  result.append(text).push_back('"');
  return result;
}

// "0x0510" or "1296"; none for anything else, or a number beyond 16 bits.
std::optional<unsigned> parseScancode(std::string_view text) {
  int base = 10;
  // Needs a character after the prefix: a bare "0x" stays decimal, where the number ends at the x
  // and the text is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that does not fit the base, so the whole text must
  // have been used: "0x05G0" gives none. For an unsigned value it accepts no minus sign either.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
    return std::nullopt;
  return value;
}

// Whether a [[protocols]] entry holds codes that the panel's receiver reports: plain RC5.
bool isPlainRc5(const toml::table& entry, const std::string& fileName, std::string& other) {
  // Gives none for a missing protocol and for one that is not a string, so both end in the same
  // error.
  const std::optional<std::string> protocol = entry["protocol"].value<std::string>();
  if (!protocol) fail(fileName, entry.source(), "[[protocols]] entry without protocol = \"...\"");
  if (*protocol != "rc-5") {
    other = "protocol " + quoted(*protocol);
    return false;
  }
  // An rc-5 entry without a variant counts as plain RC5. Another variant is described in other,
  // for the caller's note.
  const toml::node* variant = entry.get("variant");
  if (!variant) return true;
  const std::optional<std::string> name = variant->value<std::string>();
  if (!name) fail(fileName, variant->source(), "variant must be a string such as \"rc-5\"");
  if (*name == "rc-5") return true;
  other = "variant " + quoted(*name);
  return false;
}

// The RC5 code that a key of a scancodes or routes table names.
Scancode rc5ScancodeOf(const toml::key& key, const std::string& fileName) {
  const std::optional<unsigned> scancode = parseScancode(key.str());
  if (!scancode)
    fail(fileName, key.source(),
         "bad scancode " + quoted(key.str()) + ": expected a number such as 0x0510");
  // The high byte is the address, the low byte the command: 0x0510 (1296) splits into 5 and 16.
  // Both need a check of their own, since 0x0080 lies below 0x1F7F and is still refused, as
  // command 128.
  const unsigned address = *scancode >> 8, command = *scancode & 0xFF;
  if (address > kMaxAddress || command > kMaxCommand)
    fail(fileName, key.source(),
         "scancode " + std::string(key.str()) +
             " is no RC5 code: address (0-31) * 256 + command (0-127), at most 0x1F7F");
  return static_cast<Scancode>(*scancode);
}

void readRoutes(const toml::table& table, const std::string& fileName, RouteMap& routes) {
  for (const auto& [key, node] : table) {
    const Scancode scancode = rc5ScancodeOf(key, fileName);
    // A value that is no string gives none, which matches no name below and so ends in the error.
    const std::optional<std::string> name = node.value<std::string>();
    if (name == "both")
      routes[scancode] = Route::Both;
    else if (name == "device")
      routes[scancode] = Route::InputDevice;
    else if (name == "holder")
      routes[scancode] = Route::Holder;
    else if (name == "next-screen")
      routes[scancode] = Route::NextScreen;
    else if (name == "previous-screen")
      routes[scancode] = Route::PreviousScreen;
    else
      fail(fileName, node.source(),
           "the route of scancode " + std::string(key.str()) +
               " must be \"device\", \"holder\", \"both\", \"next-screen\" or "
               "\"previous-screen\"");
  }
}

void readScancodes(const toml::table& scancodes, const std::string& fileName, RcKeymap& map) {
  for (const auto& [key, node] : scancodes) {
    const Scancode scancode = rc5ScancodeOf(key, fileName);
    const std::optional<std::string> name = node.value<std::string>();
    if (!name)
      fail(fileName, node.source(),
           "scancode " + std::string(key.str()) + " must name a key, such as \"KEY_VOLUMEUP\"");
    const std::optional<KeyCode> code = keyCodeForName(*name);
    if (!code)
      fail(fileName, node.source(),
           "unknown key name " + quoted(*name) + " (names as in linux/input-event-codes.h)");
    // Two spellings of one code, such as 0x0010 and 16, are different keys to TOML, so both arrive
    // here and the one visited later wins. The same goes for a code repeated in a later entry.
    map[scancode] = *code;
  }
}

}  // namespace

void parseRcKeymap(std::string_view text, const std::string& fileName, RcKeymap& map,
                   std::vector<std::string>& notes, RouteMap* routes) {
  toml::table document;
  try {
    document = toml::parse(text, fileName);
  } catch (const toml::parse_error& error) {
    fail(fileName, error.source(), "not a valid TOML file: " + std::string(error.description()));
  }
  const toml::node* protocols = document.get("protocols");
  if (!protocols) throw RcKeymapError(fileName + ": no [[protocols]] entry: not an rc_keymap file");
  // Ensures that as_array() and as_table() in the loops below do not return null.
  if (!protocols->is_array_of_tables())
    fail(fileName, protocols->source(), "protocols must be [[protocols]] tables");

  // Collected here first, since a fault in a later line or entry throws midway, when the caller's
  // maps must not yet hold half a file.
  RcKeymap read;
  RouteMap readRoutesMap;
  bool rc5Found = false;
  for (const toml::node& element : *protocols->as_array()) {
    const toml::table& entry = *element.as_table();
    std::string other;
    if (!isPlainRc5(entry, fileName, other)) {
      notes.push_back(fileName + ":" + std::to_string(entry.source().begin.line) + ": " + other +
                      " skipped: the panel receives plain RC5 (protocol \"rc-5\") only");
      continue;
    }
    rc5Found = true;
    const toml::node* scancodes = entry.get("scancodes");
    // An entry may hold routes alone: it has already counted as RC5 above, and the second loop
    // reads its routes.
    if (!scancodes) continue;
    if (!scancodes->is_table())
      fail(fileName, scancodes->source(), "scancodes must be a [protocols.scancodes] table");
    readScancodes(*scancodes->as_table(), fileName, read);
  }
  for (const toml::node& element : *protocols->as_array()) {
    const toml::table& entry = *element.as_table();
    std::string other;
    const toml::node* routesNode = entry.get("routes");
    // The first loop has already made the note for an entry of another protocol, so its
    // description in other is dropped here.
    if (!routesNode || !isPlainRc5(entry, fileName, other)) continue;
    if (!routesNode->is_table())
      fail(fileName, routesNode->source(), "routes must be a [protocols.routes] table");
    readRoutes(*routesNode->as_table(), fileName, readRoutesMap);
  }
  if (!rc5Found)
    throw RcKeymapError(fileName + ": no [[protocols]] entry with protocol = \"rc-5\": the panel " +
                        "receives plain RC5 only");
  // Lays the file over what the caller has: codes absent from the file keep their earlier key.
  for (const auto& [scancode, code] : read) map[scancode] = code;
  if (routes)
    for (const auto& [scancode, route] : readRoutesMap) (*routes)[scancode] = route;
}

void readRcKeymapFile(const std::string& fileName, RcKeymap& map, std::vector<std::string>& notes,
                      RouteMap* routes) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (!file) throw RcKeymapError(fileName + ": cannot be read: " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, so ferror tells them apart. errno
  // is saved before fclose, which may change it.
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error) throw RcKeymapError(fileName + ": cannot be read: " + std::strerror(error));
  parseRcKeymap(text, fileName, map, notes, routes);
}

}  // namespace remote
