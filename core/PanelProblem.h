#pragma once

#include "backends/HidBackend.h"

#include <string>

/// @file
/// core::ProblemKind, the kinds of trouble that keep a program from a panel, and the panels that
/// this process holds (core::held).

namespace core {

/// What kind of trouble keeps a program from a panel, for a program that acts on it (waits for a
/// holder to let go, tells its user to join a group, to plug a panel in).
enum class ProblemKind {
  None,          ///< nothing stands in the way
  NotFound,      ///< no panel there (none present, or none that the choice names)
  NoPermission,  ///< this user may not use it (device node rights, a group, another user's panel)
  Busy,          ///< another program holds it, or this program has it open already
  Other,         ///< it failed some other way (gone while opened, does not answer, ...)
};

/// The kind of a reason that a backend gave for not opening an interface: the backends' sentences
/// are told apart here, in one place. Pure: any thread.
/// @param problem a reason of hid::Backend::open(), accessProblem() or useProblem(), or
///     kHeldByThisProgram
/// @return ProblemKind::None for an empty reason, the kind its words tell, else
///     ProblemKind::Other.
ProblemKind kindOfUseProblem(const std::string& problem);

/// The panels that sessions of this process hold now. A second session on the same backend is
/// told that this program has the panel open already, instead of opening it once more (the panel
/// would refuse it as held by "another program", naming this process) or claiming it twice. Its
/// calls may run on any thread, concurrently (they take a lock of their own, no I/O), also while
/// the process ends.
namespace held {
/// Notes that a session of this process holds a panel.
/// @param backend the backend the panel was opened on; only its address is kept
/// @param path the panel's interface path
void take(const hid::Backend& backend, const std::string& path);
/// Notes that the panel is held no longer; a panel not noted is left as it is.
/// @param backend, path as given to take()
void giveBack(const hid::Backend& backend, const std::string& path);
/// Whether a session of this process holds the panel.
/// @param backend, path as given to take()
/// @return true between take() and giveBack() for them.
bool byThisProgram(const hid::Backend& backend, const std::string& path);
}  // namespace held

/// The reason given for a panel that a session of this process holds.
inline constexpr char kHeldByThisProgram[] = "this program already has it open";

}  // namespace core
