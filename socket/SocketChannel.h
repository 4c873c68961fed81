#pragma once

#include "socket/SocketFraming.h"

#include <sys/types.h>
#include <sys/un.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hid::socketpanel {

// Fills address for the local socket at path; false when the path is too long for one.
bool makeAddress(const std::string& path, sockaddr_un& address);

// How connecting to a local socket went: connected, or the step that failed and its errno.
struct LocalConnection {
  enum class Step { Connected, PathTooLong, NoSocket, NotConnected };
  Step step = Step::NotConnected;
  int fd = -1;    // the connected stream socket (non-blocking, close-on-exec) when Connected
  int error = 0;  // errno of the socket or connect call that failed
};
// Makes a stream socket and connects it to the local socket at path. A connection that the
// listener cannot take (its backlog is full) waits up to waitMs for room, in line with the others
// that wait (a flood of connections that do not wait takes no place from it), and fails with
// EAGAIN after that; at once where waitMs is 0.
LocalConnection connectLocal(const std::string& path, int waitMs = 0);

// The process at the other end of a connected local socket, as the kernel recorded it when the
// connection was made (the listening side: when it started to listen).
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<PeerCredentials> peerCredentials(int fd);

// Why a peer may not be talked to: empty for a peer of this process's own user.
std::string foreignPeerProblem(int fd);
// The same for a peer that must run as the user Expected.
std::string peerUserProblem(int fd, uid_t expected);

// The groups of the process at the other end of a connected local socket as the kernel recorded
// them when the connection was made: its supplementary groups (SO_PEERGROUPS) and its primary one.
// Nullopt when they cannot be read.
std::optional<std::vector<gid_t>> peerGroups(int fd);

// One end of a connected local stream socket that carries frames. Owns the descriptor, which it
// switches to non-blocking. send() may run on one thread while receive() runs on another.
//
// Nothing waits without a bound: a send that cannot finish in time, the peer's end of stream,
// a malformed frame or any socket error breaks the channel. A broken channel is shut down both
// ways, so the peer sees it closed; from then on sends fail at once and receives report Closed.
class FrameChannel {
 public:
  explicit FrameChannel(int fd);
  ~FrameChannel();
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Sends one encoded frame, waiting at most timeoutMs for the peer to make room. False when the
  // frame is empty (not sent, the channel stays whole) or the channel is or becomes broken.
  bool send(const std::vector<std::uint8_t>& frame, int timeoutMs) {
    return send(frame.data(), frame.size(), timeoutMs);
  }
  // The same for bytes that may hold several frames one after the other: all go in one send
  // where the socket has room for them.
  bool send(const std::uint8_t* bytes, std::size_t length, int timeoutMs);

  enum class Status { Frame, Timeout, Closed };
  // Waits at most timeoutMs for the next whole frame. Frames that arrived complete before the end
  // of the stream are still handed out.
  Status receive(Frame& frame, int timeoutMs);
  // After the channel broke: the next whole frame that the peer sent before it went and that
  // still waits unread (a refusal written just before the peer closed, found when a send to it
  // failed). Does not wait; Closed when there is none.
  Status receiveLeftOver(Frame& frame);

  // Breaks the channel; may be called from any thread, also while another waits in it. The first
  // reason given stays.
  void shutdown(const std::string& reason) { breakOff(reason, false); }
  // True when the channel broke because the peer ended the stream (closed or went away), not
  // because of something this end did or found wrong.
  bool endedByPeer() const { return FEndedByPeer.load(); }
  bool broken() const { return FBroken.load(); }
  // Why the channel broke; empty while it is whole.
  std::string brokenReason() const;

  int fd() const { return FFd; }
  // True when receive() has a frame (or the end of a malformed stream) without reading the
  // socket: frames that came in one read are kept until they are received. On the receiving
  // thread only.
  bool frameWaiting() const { return FDecoder.frameWaiting(); }

 private:
  void breakOff(const std::string& reason, bool byPeer);

  const int FFd;
  std::atomic<bool> FBroken{false};
  std::atomic<bool> FEndedByPeer{false};
  mutable std::mutex FReasonMutex;
  std::string FBrokenReason;
  std::mutex FSendMutex;
  FrameDecoder FDecoder;  // used by the receiving thread only
};

}  // namespace hid::socketpanel
