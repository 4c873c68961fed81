#pragma once

#include "SocketPanelName.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

// Where the virtual panels of a user offer themselves: a directory that only that user can reach.
namespace hid::socketpanel {

struct PanelDirectory {
  std::string path;
  // Why the directory must not be used; empty when it is fit. The path is set either way.
  std::string problem;
};

// $XDG_RUNTIME_DIR/velquon when XDG_RUNTIME_DIR names a directory of this user that no one else
// can reach, otherwise /tmp/velquon-<uid>. The directory is created (mode 0700) when it is missing,
// then checked: it must be a real directory (not a symlink), owned by this user, with no access
// for group or others. Nothing is ever repaired: a directory that fails the check is not used.
PanelDirectory panelDirectory();

// The same, from the given environment value (null or empty when unset) and fallback base
// directory, for this process's effective user. When the runtime directory is set but unfit, the
// fallback is used and the runtime directory's problem is told on stderr once.
PanelDirectory resolvePanelDirectory(const char* runtimeDir, const std::string& fallbackBase);

// The user's panel directory when given is empty; otherwise the given directory, made when it is
// missing and checked with privateDirectoryProblem().
PanelDirectory panelDirectoryAt(const std::string& given);

// Why the directory at path is not private to this process's effective user, looked at without
// following a symlink at its last component; empty when it is private. With create, a missing
// directory is made first (mode 0700).
std::string privateDirectoryProblem(const std::string& path, bool create);

// True for a socket that belongs to this process's effective user.
bool isOwnSocket(const struct stat& status);

// A socket of this user in a panel directory under a panel name.
struct PanelSocket {
  std::string fileName;
  PanelName name;
  struct timespec changed {};  // when the socket's status last changed (its ctime)
  bool programRuns = false;    // whether the program that offered it still runs
};
// The panel sockets of this user in the directory, in the directory's order (symlinks are not
// followed); none when the directory cannot be read.
std::vector<PanelSocket> listPanelSockets(const std::string& directory);

// Writes "velquon: <message>" to stderr the first time this process meets that message.
void warnOnce(const std::string& message);

}  // namespace hid::socketpanel
