/*
 * Decides which directories may hold panel sockets and lists the sockets in them. The checks share
 * one examination, which opens the directory itself and reads its status through the descriptor,
 * and then differ in the owner and mode they accept. Problems are returned as text, with an empty
 * string for none. The choice of a private directory starts from the environment and falls back to
 * one named after the user.
 */
#include "socket/SocketDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace hid::socketpanel {

namespace {

// Keeps the permission and special bits and drops the file type: a directory with 01777 gives
// "1777", one with 0755 gives "0755".
std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Opens the directory at path itself (no symbolic link followed) and reads its status; the
// problem when it cannot. Missing is set when there is nothing at path.
std::string examineDirectory(const std::string& path, struct stat& status,
                             bool* missing = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved before lstat, which can overwrite errno.
    const int error = errno;
    struct stat link {};
    // Tested before ENOTDIR, because opening a link with these flags can fail with that very
    // error, and the message would then be misleading. The lstat serves the wording only; the open
    // has already failed.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return path + " is a symbolic link; only a real directory is used";
    if (error == ENOTDIR) return path + " is not a directory";
    if (error == ENOENT && missing) *missing = true;
    return path + " cannot be opened: " + std::strerror(error);
  }
  const int statResult = ::fstat(fd, &status);
  // Kept before close() can change it.
  const int statError = errno;
  ::close(fd);
  if (statResult != 0) return path + " cannot be examined: " + std::strerror(statError);
  return {};
}

std::string othersMayWrite(const std::string& path, const struct stat& status) {
  // Looks at the write bits of group and others: 0755 passes, while 0775 leaves 020 and is
  // refused. Reading and entering are allowed.
  if ((status.st_mode & 022) == 0) return {};
  return path + " has mode " + modeText(status.st_mode) +
         ": others than its owner may write in it (group and others must not)";
}

}  // namespace

std::string privateDirectoryProblem(const std::string& path, bool create) {
  if (path.empty()) return "no directory given";
  // A directory already there is no error here, but it has to pass the same checks as a new one.
  // Without create, a missing directory is reported by the examination below.
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return path + " cannot be created: " + std::strerror(errno);
  // Looked at through a descriptor of the directory itself, so that what is checked is what is
  // there, and a symlink is not followed.
  struct stat status {};
  if (std::string problem = examineDirectory(path, status); !problem.empty()) return problem;
  if (status.st_uid != ::geteuid())
    return path + " belongs to user " + std::to_string(status.st_uid) + ", not to user " +
           std::to_string(::geteuid());
  // Stricter than othersMayWrite(): any bit for group or others is refused, so 0750 fails with 050
  // left over.
  if ((status.st_mode & 077) != 0)
    return path + " has mode " + modeText(status.st_mode) +
           ": others than its owner can reach it (it must be 0700)";
  return {};
}

PanelDirectory resolvePanelDirectory(const char* runtimeDir, const std::string& fallbackBase) {
  if (runtimeDir && *runtimeDir) {
    const std::string base = runtimeDir;
    // The runtime directory is only examined, never made. If it is unset, empty or unsuitable, the
    // fallback is used.
    const std::string problem = privateDirectoryProblem(base, false);
    if (problem.empty()) {
      const std::string path = base + "/velquon";
      // Once the base is accepted there is no further fallback: a problem with its subdirectory
      // goes to the caller along with the path.
      return {path, privateDirectoryProblem(path, true)};
    }
    warnOnce("XDG_RUNTIME_DIR is not used for virtual panels: " + problem);
  }
  // The user id keeps users of one base directory apart: user 1000 gets "/tmp/velquon-1000" under
  // "/tmp".
  const std::string path = fallbackBase + "/velquon-" + std::to_string(::geteuid());
  return {path, privateDirectoryProblem(path, true)};
}

PanelDirectory panelDirectory() {
  return resolvePanelDirectory(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

PanelDirectory panelDirectoryAt(const std::string& given) {
  if (given.empty()) return panelDirectory();
  return {given, privateDirectoryProblem(given, true)};
}

bool isOwnSocket(const struct stat& status) {
  return isSocketOf(status, ::geteuid());
}

bool isSocketOf(const struct stat& status, uid_t owner) {
  return S_ISSOCK(status.st_mode) && status.st_uid == owner;
}

SharedDirectoryCheck checkSharedDirectory(const std::string& path,
                                          const std::vector<uid_t>& trustedOwners) {
  SharedDirectoryCheck check;
  struct stat status {};
  check.problem = examineDirectory(path, status, &check.missing);
  // Nothing at the path is told by missing alone, with problem empty, so a caller has to look at
  // missing before taking an empty problem for a usable directory.
  if (check.missing) {
    check.problem.clear();
    return check;
  }
  if (!check.problem.empty()) return check;
  if (std::find(trustedOwners.begin(), trustedOwners.end(), status.st_uid) == trustedOwners.end()) {
    check.problem = path + " belongs to user " + std::to_string(status.st_uid) +
                    ", who is not trusted to share a panel";
    return check;
  }
  check.problem = othersMayWrite(path, status);
  // Set once the owner is accepted, even when the mode is a problem; on the earlier returns it
  // keeps its initial value.
  check.owner = status.st_uid;
  return check;
}

std::string servedDirectoryProblem(const std::string& path) {
  struct stat status {};
  if (std::string problem = examineDirectory(path, status); !problem.empty()) return problem;
  // The server's side of the shared directory: it must belong to this process's user, but unlike a
  // private one it may be open for others to read and enter.
  if (status.st_uid != ::geteuid())
    return path + " belongs to user " + std::to_string(status.st_uid) + ", not to user " +
           std::to_string(::geteuid());
  return othersMayWrite(path, status);
}

std::vector<PanelSocket> listPanelSockets(const std::string& directory, uid_t owner) {
  std::vector<PanelSocket> sockets;
  DIR* listing = ::opendir(directory.c_str());
  // A directory that cannot be opened gives an empty list, the same as one without sockets.
  if (!listing) return sockets;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string fileName = entry->d_name;
    const std::optional<PanelName> name = parsePanelName(fileName);
    if (!name) continue;
    struct stat status {};
    // Looks the name up relative to the open directory and does not follow a link, so a link to a
    // socket is left out, as is an entry that vanished since it was read.
    if (::fstatat(::dirfd(listing), fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !isSocketOf(status, owner))
      continue;
    // Whether the offering program runs is noted, not used as a filter, so the caller decides
    // about sockets left behind. The order is that of the directory, unsorted.
    sockets.push_back({fileName, *name, status.st_ctim, offeringProgramRuns(name->pid)});
  }
  ::closedir(listing);
  return sockets;
}

void warnOnce(const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string> told;
  std::lock_guard lock(mutex);
  // insert() tells whether the text is new. Messages are compared whole, so the same problem with
  // another path is told again; the set is kept until the process ends.
  if (!told.insert(message).second) return;
  std::fprintf(stderr, "velquon: %s\n", message.c_str());
}

}  // namespace hid::socketpanel
