#pragma once

#include "backends/HidBackend.h"

#include <string>
#include <vector>

/// @file
/// core::listPanels(): the panels a backend reaches, each with why it cannot be used.

namespace core {

/// One panel's special-mode interface as the system shows it now.
struct PanelEntry {
  /// The interface as the backend lists it.
  hid::InterfaceInfo info;
  /// Why this process cannot use it now (another program holds it, this one has it open already,
  /// no permission, ...); empty when it can. Found out without taking the panel from whoever holds
  /// it.
  std::string problem;
};

/// The panels that a backend reaches, and the interfaces with the panel's IDs that may be one but
/// cannot be read. Blocks while the backend lists and asks them (a socket panel is asked whether
/// it is held: up to about a second for one that does not answer). Runs on the calling thread,
/// any thread that may list the backend (the system's backend: any, also while sessions use it).
/// @param backend the backend to list; its interfaces are asked, none is taken
/// @return the panels in the backend's order; an unreadable one (no permission, claimed by another
///     program) with its problem set. Empty when there is none. What keeps a panel from use is
///     its entry's problem, not a failure of the call; it throws what the backend throws.
std::vector<PanelEntry> listPanels(hid::Backend& backend);

}  // namespace core
