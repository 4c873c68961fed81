#pragma once

#include "backends/HidBackend.h"

#include <string>

/// @file
/// core::PanelChoice: which panel a session takes.

namespace core {

/// Which panel a session takes: one named by its interface path (as `velquon list` shows it) or
/// by its location (the same without what changes at each plug-in, see hid::InterfaceInfo), one
/// with a USB serial number, or, with neither given, the first panel found. Both given: both must
/// match. A plain value: its calls run on the calling thread, any thread, concurrently on a
/// choice not changed meanwhile; match() asks the backend from there.
struct PanelChoice {
  /// The interface path or the location of the panel to take; empty: any.
  std::string path;
  /// The USB serial number of the panel to take; empty: any.
  std::string serial;

  /// How an interface stands to a choice.
  enum class Match {
    No,          ///< not a panel's special-mode interface, or not the one named
    Panel,       ///< a panel's special-mode interface that this choice names
    Unreadable,  ///< named, with the panel's IDs, but its report descriptor cannot be read (this
                 ///< user has no access, another program claimed it): it may be the panel
  };
  /// Whether an interface is a panel's special-mode interface that this choice names.
  /// @param backend the backend that listed Info; asked for the input report length (which may
  ///     read the interface's descriptor), and only for an interface with the panel's IDs
  /// @param info an interface as Backend's listing gives it; only the listing's fields are read
  /// @return Match::Panel, Match::Unreadable for a named interface with the panel's IDs whose
  ///     input report length Backend cannot tell, else Match::No. Throws nothing of its own.
  Match match(hid::Backend& backend, const hid::InterfaceInfo& info) const;

  /// The choice in words, for messages.
  /// @return "the panel at PATH", "the panel with serial number S", both, or "a panel".
  std::string describe() const;
};

}  // namespace core
