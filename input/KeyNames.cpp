/*
 * Converts between key names and codes by linear search of one table, from its start in both
 * directions. Where several names share a code, the search by code gives the first of them, so a
 * name converted to its code and back may come out different.
 */
#include "input/KeyNames.h"

#include <algorithm>
#include <iterator>

namespace remote {

namespace {

struct KeyName {
  std::string_view name;
  std::uint16_t code;
};

// Generated at build time from the kernel's header, in its order.
constexpr KeyName kKeyNames[] = {
#include "KeyNameTable.inc"
};

}  // namespace

std::optional<std::uint16_t> keyCodeForName(std::string_view name) {
  const auto found = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                  [&](const KeyName& key) { return key.name == name; });
  if (found == std::end(kKeyNames)) return std::nullopt;
  return found->code;
}

std::string keyNameForCode(std::uint16_t code) {
  const auto found = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                  [&](const KeyName& key) { return key.code == code; });
  if (found == std::end(kKeyNames)) return std::to_string(code);
  return std::string(found->name);
}

}  // namespace remote
