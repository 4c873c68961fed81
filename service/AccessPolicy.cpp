#include "service/AccessPolicy.h"

#include "server/SharedPanel.h"

#include <unistd.h>

#include <algorithm>

namespace service {

using hid::socketpanel::SocketPanelServer;

SocketPanelServer::Admission admitGroupMember(const SocketPanelServer::Peer& peer, gid_t group,
                                              const std::string& groupName) {
  const uid_t uid = peer.credentials.uid;
  if (uid == 0 || uid == ::geteuid()) return {};
  if (std::find(peer.groups.begin(), peer.groups.end(), group) != peer.groups.end()) return {};
  // A program whose user the administrator made a member although the process does not carry
  // the group: LCDd, which leaves root for its User with setuid() alone and keeps the groups it
  // was started with, and a desktop session from before the user joined the group.
  if (hid::socketpanel::userInGroup(uid, group)) return {};
  return {"only members of group " + groupName + " may use this panel",
          "refused pid " + std::to_string(peer.credentials.pid) + " (user " +
              hid::socketpanel::userName(uid) + "): not in group " + groupName};
}

std::function<SocketPanelServer::Admission(const SocketPanelServer::Peer&)> groupAdmission(
    gid_t group, std::string groupName) {
  return [group, groupName = std::move(groupName)](const SocketPanelServer::Peer& peer) {
    return admitGroupMember(peer, group, groupName);
  };
}

}  // namespace service
