/*
 * Answers where the shared panel is looked for, who may own its directory and which users belong
 * to a group. The lookups write their strings into a local buffer, so results are copied out
 * before it goes; a failed lookup is treated like a missing entry.
 */
#include "server/SharedPanel.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace hid::socketpanel {

std::string sharedPanelDirectory() {
  const char* named = std::getenv(kSharedDirectoryVariable);
  return named ? std::string(named) : std::string(kSharedPanelDirectory);
}

std::vector<uid_t> trustedShareOwners() {
  std::vector<uid_t> owners{0};
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A missing user also gives 0, with found left null, hence both tests.
  if (::getpwnam_r(kShareUser, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    owners.push_back(found->pw_uid);
  return owners;
}

std::optional<gid_t> groupId(const std::string& name) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return found->gr_gid;
}

std::string userName(uid_t uid) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return std::to_string(uid);
}

bool userInGroup(uid_t uid, gid_t group) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (found->pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // Too small an array gives -1 and the needed size in count: for 100 groups the array grows from
  // 64 to 100 and the call is repeated.
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    // Without a larger count a retry would fail the same way forever.
    if (count <= static_cast<int>(groups.size())) return false;
    groups.resize(static_cast<std::size_t>(count));
  }
  // Cuts off unused entries, whose zeros would otherwise match group 0.
  groups.resize(static_cast<std::size_t>(count));
  for (const gid_t member : groups)
    if (member == group) return true;
  return false;
}

}  // namespace hid::socketpanel
