#pragma once

#include "HidBackend.h"

#include <string>

namespace core {

// What kind of trouble keeps a program from a panel, for a program that acts on it (waits for a
// holder to let go, tells its user to join a group, to plug a panel in).
enum class ProblemKind {
  None,          // nothing stands in the way
  NotFound,      // no panel there (none present, or none that the choice names)
  NoPermission,  // this user may not use it (device node rights, a group, another user's panel)
  Busy,          // another program holds it, or this program has it open already
  Other,         // it failed some other way (gone while opened, does not answer, ...)
};

// The kind of a reason that a backend gave for not opening an interface (hid::Backend::open(),
// accessProblem(), useProblem()): the backends' sentences are told apart here, in one place.
ProblemKind kindOfUseProblem(const std::string& problem);

// The panels that sessions of this process hold now. A second session on the same backend is
// told that this program has the panel open already, instead of opening it once more (the panel
// would refuse it as held by "another program", naming this process) or claiming it twice.
namespace held {
void take(const hid::Backend& backend, const std::string& path);
void giveBack(const hid::Backend& backend, const std::string& path);
bool byThisProgram(const hid::Backend& backend, const std::string& path);
}  // namespace held

// The reason given for a panel that a session of this process holds.
inline constexpr char kHeldByThisProgram[] = "this program already has it open";

}  // namespace core
