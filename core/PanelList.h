#pragma once

#include "HidBackend.h"

#include <string>
#include <vector>

namespace core {

// One panel's special-mode interface as the system shows it now.
struct PanelEntry {
  hid::InterfaceInfo info;
  // Why this process cannot use it now (another program holds it, this one has it open already,
  // no permission, ...); empty when it can. Found out without taking the panel from whoever holds
  // it.
  std::string problem;
};

// The panels that Backend reaches, in its order, and the interfaces with the panel's IDs that may
// be one but cannot be read (with why: no permission, claimed by another program). Blocks while the
// backend lists and asks them (a socket panel is asked whether it is held: up to about a second for
// one that does not answer).
std::vector<PanelEntry> listPanels(hid::Backend& backend);

}  // namespace core
