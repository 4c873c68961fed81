#pragma once

#include "input/RcKeymap.h"

#include <string>
#include <vector>

namespace remote {

// The shipped key map velquon.toml: beside the installed program (BINDIR/../DATADIR/velquon/
// rc_keymaps), in the source tree (a program run from its build tree), or in the configured
// installation directory. Throws KeyMapError where it is in none of them.
std::string defaultKeyMapPath();

// The key maps of Files, later ones over earlier ones, or the default one where Files is empty;
// with Routes, their routes too. Each file read is added to Read, and the notes of parseKeyMap()
// to Notes. Throws KeyMapError for a key map that cannot be used.
KeyMap loadKeyMapFiles(std::vector<std::string> files, RouteMap* routes,
                       std::vector<std::string>& read, std::vector<std::string>& notes);

}  // namespace remote
