#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// The panel that the panel service (velquon share, run as velquon-share.service) shares: it holds
// the USB panel as its own system user and offers it as a socket panel in a directory under /run
// to the members of one group, one program at a time. Programs of every user find it there beside
// their own virtual panels (SocketHidBackend on the shared directory).
namespace hid::socketpanel {

// Where the service offers the panel (systemd's RuntimeDirectory of the service).
inline constexpr char kSharedPanelDirectory[] = "/run/velquon-share";
// The environment variable that points programs away from kSharedPanelDirectory: set, it names
// the shared panel directory to look in instead (checked as strictly: see checkSharedDirectory);
// set and empty, programs look for no shared panel at all (tests sealed from their machine do so).
inline constexpr char kSharedDirectoryVariable[] = "VELQUON_SHARED_DIR";
// The shared panel directory that programs look in: VELQUON_SHARED_DIR where it is set,
// kSharedPanelDirectory otherwise; empty for none.
std::string sharedPanelDirectory();
// The system user that the service runs as: owns the directory and the socket.
inline constexpr char kShareUser[] = "velquon-share";
// The group whose members may take the shared panel.
inline constexpr char kShareGroup[] = "velquon-users";

// Who may own a shared directory that programs trust: root and the service's user (when the system
// has it).
std::vector<uid_t> trustedShareOwners();

// The id of the group named Name; none when the system has no such group.
std::optional<gid_t> groupId(const std::string& name);
// The name of the user Uid, or its number where it has none.
std::string userName(uid_t uid);
// Whether the system's user database makes the user Uid a member of Group (as its primary group or
// a supplementary one), whatever groups a process of that user carries.
bool userInGroup(uid_t uid, gid_t group);

}  // namespace hid::socketpanel
