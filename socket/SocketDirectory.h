#pragma once

#include "socket/SocketPanelName.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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
// True for a socket that belongs to the user Owner.
bool isSocketOf(const struct stat& status, uid_t owner);

// A shared panel directory as a program finds it: where a service of another user (the panel
// service, see SharedPanel.h) offers a panel to the programs of many users. It is trusted when it
// is a real directory (a symbolic link is not followed), owned by one of the trusted owners, and no
// one but its owner may write in it (no write bit for group or others): then only its owner can
// have put a socket there. Its panel sockets must belong to its owner too, and so must the process
// that answers on them (checked on every connection). Nothing is created or repaired.
struct SharedDirectoryCheck {
  bool missing = false;  // there is no such directory (the service does not run): no problem
  std::string problem;   // why it is not trusted; empty when it is (or is missing)
  uid_t owner = 0;       // its owner, when it is trusted
};
SharedDirectoryCheck checkSharedDirectory(const std::string& path,
                                          const std::vector<uid_t>& trustedOwners);
// The same rules from the serving side: why the directory at path cannot be the shared directory of
// this process's effective user (it must exist, be a real directory owned by this user, and be
// writable by no one else); empty when it can.
std::string servedDirectoryProblem(const std::string& path);

// A socket of this user in a panel directory under a panel name.
struct PanelSocket {
  std::string fileName;
  PanelName name;
  struct timespec changed {};  // when the socket's status last changed (its ctime)
  bool programRuns = false;    // whether the program that offered it still runs
};
// The panel sockets of the user Owner (by default this process's effective user) in the directory,
// in the directory's order (symlinks are not followed); none when the directory cannot be read.
std::vector<PanelSocket> listPanelSockets(const std::string& directory, uid_t owner = ::geteuid());

// Writes "velquon: <message>" to stderr the first time this process meets that message.
void warnOnce(const std::string& message);

}  // namespace hid::socketpanel
