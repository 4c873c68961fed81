#pragma once

#include "HidBackend.h"

#include <string>

namespace core {

// Which panel a session takes: one named by its interface path (as `velquon list` shows it) or
// by its location (the same without what changes at each plug-in, see hid::InterfaceInfo), one
// with a USB serial number, or, with neither given, the first panel found. Both given: both must
// match.
struct PanelChoice {
  std::string path;
  std::string serial;

  enum class Match {
    No,
    Panel,       // a panel's special-mode interface that this choice names
    Unreadable,  // named, with the panel's IDs, but its report descriptor cannot be read (this
                 // user has no access, another program claimed it): it may be the panel
  };
  // Whether Info is a panel's special-mode interface that this choice names. Only the listing's
  // fields are read: the input report length comes from Backend, and only for an interface with
  // the panel's IDs.
  Match match(hid::Backend& backend, const hid::InterfaceInfo& info) const;
  bool matches(hid::Backend& backend, const hid::InterfaceInfo& info) const {
    return match(backend, info) == Match::Panel;
  }

  // "the panel at PATH", "the panel with serial number S", "a panel"
  std::string describe() const;
};

}  // namespace core
