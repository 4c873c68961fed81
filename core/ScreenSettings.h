#pragma once

#include "HidBackend.h"

#include <optional>
#include <string>

// A program's screen on a panel that the panel service shares (hid::ScreenSettings), as its users
// give it: the priorities by LCDproc's names, and the check made before a screen is told.
namespace core {

// "background", "info", "foreground", "alert".
const char* screenPriorityName(hid::ScreenPriority priority);
// The priority of such a name, in any case; none for another word.
std::optional<hid::ScreenPriority> parseScreenPriority(const std::string& name);
// "background, info, foreground or alert", for messages about a wrong one.
const char* screenPriorityChoices();

// The longest name a screen keeps, in bytes of UTF-8; a longer one is cut at a character's start.
std::size_t maxScreenNameBytes();

// Why the panel could not be told these settings (a priority beyond alert, a name that is not
// UTF-8); empty when it can.
std::string screenSettingsProblem(const hid::ScreenSettings& settings);

}  // namespace core
