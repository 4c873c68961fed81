#pragma once

#include "socket/SocketFraming.h"

#include <optional>
#include <string>
#include <vector>

namespace hid::socketpanel {

// The screens of the panel of many programs at Path (the panel service's shared panel), as it
// tells a program that only asks: connects, says hello as one that asks, reads the welcome and
// the Listing frames until the panel closes. Every wait is bounded (a second each). Nullopt,
// with the reason in error, where the panel cannot be asked, refuses or does not answer as a
// panel does; a panel of one program (velquon-panel) tells of no screens. KeptLeds, where given,
// gets the LEDs the panel's host keeps for itself (bit n: LED n + 1; 0 where none).
std::optional<std::vector<ListedScreen>> listScreens(const std::string& path, std::string& error,
                                                     unsigned* keptLeds = nullptr);

}  // namespace hid::socketpanel
