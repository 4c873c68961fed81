#pragma once

#include "backends/HidBackend.h"

#include <optional>
#include <string>

/// @file
/// A program's screen on a panel that the panel service shares (hid::ScreenSettings), as its users
/// give it: the priorities by LCDproc's names, and the check made before a screen is told. Every
/// function is pure: any thread, no I/O.

namespace core {

/// A priority's name.
/// @param priority a priority
/// @return "background", "info", "foreground" or "alert", a constant string; "info" for a value
///     beyond hid::ScreenPriority::Alert.
const char* screenPriorityName(hid::ScreenPriority priority);
/// The priority of a name, in any case.
/// @param name a word as screenPriorityName() gives them
/// @return the priority; none for another word.
std::optional<hid::ScreenPriority> parseScreenPriority(const std::string& name);
/// The priorities' names, for messages about a wrong one.
/// @return "background, info, foreground or alert", a constant string.
const char* screenPriorityChoices();

/// Why the panel could not be told these settings.
/// @param settings a screen's settings as a program gives them
/// @return why they cannot be told (a priority beyond alert, a name that is not UTF-8); empty
///     when they can.
std::string screenSettingsProblem(const hid::ScreenSettings& settings);

}  // namespace core
