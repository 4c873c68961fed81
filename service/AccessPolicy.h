#pragma once

#include "server/SocketPanelServer.h"

#include <sys/types.h>

#include <string>

namespace service {

// Who may use the panel that the service shares: a program whose process runs as root, as the
// service's own user, or with Group among its groups (as the kernel recorded them when it
// connected), or whose user the system's user database makes a member of Group; any other is
// refused with a reason that names the group.
hid::socketpanel::SocketPanelServer::Admission admitGroupMember(
    const hid::socketpanel::SocketPanelServer::Peer& peer, gid_t group,
    const std::string& groupName);

// That policy as the socket panel server's admission callback.
std::function<hid::socketpanel::SocketPanelServer::Admission(
    const hid::socketpanel::SocketPanelServer::Peer&)>
groupAdmission(gid_t group, std::string groupName);

}  // namespace service
