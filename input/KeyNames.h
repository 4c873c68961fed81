#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote {

// The kernel's names of keys and buttons (linux/input-event-codes.h), as key maps write them.

// The code of KEY_... or BTN_...; none for a name the kernel does not define.
std::optional<std::uint16_t> keyCodeForName(std::string_view name);

// The first name the kernel gives the code, or the code in decimal where it has none.
std::string keyNameForCode(std::uint16_t code);

}  // namespace remote
