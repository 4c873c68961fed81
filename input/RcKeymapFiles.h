#pragma once

#include "input/RcKeymap.h"

#include <string>
#include <vector>

namespace remote {

// The shipped key map velquon.toml: beside the installed program (BINDIR/../DATADIR/velquon/
// rc_keymaps), in the source tree (a program run from its build tree), or in the configured
// installation directory. Throws RcKeymapError where it is in none of them.
std::string defaultRcKeymapPath();

// The key maps of Files, later ones over earlier ones, or the default one where Files is empty;
// with Routes, their routes too. Each file read is added to Read, and the notes of parseRcKeymap()
// to Notes. Throws RcKeymapError for a key map that cannot be used.
RcKeymap loadRcKeymapFiles(std::vector<std::string> files, RouteMap* routes,
                           std::vector<std::string>& read, std::vector<std::string>& notes);

}  // namespace remote
