/*
 * Connects local stream sockets, finds out who is at the other end, and carries frames over them.
 * A descriptor from connectLocal() is handed to a FrameChannel, which closes it in the end.
 * Sending pushes bytes out until a deadline, while receiving feeds what it reads to a decoder and
 * hands out whole frames. Failures on either side meet in breakOff(), which records one reason and
 * shuts the socket down, so that a thread waiting in the other direction wakes too.
 */
#include "socket/SocketChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace hid::socketpanel {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative time-out as "wait for ever". A deadline that has
// passed gives 0, which still lets poll() report what is ready.
int remainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool makeAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The terminator needs a place too, so a path that fills sun_path exactly is already too long.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

LocalConnection connectLocal(const std::string& path, int waitMs) {
  sockaddr_un address;
  if (!makeAddress(path, address)) return {LocalConnection::Step::PathTooLong};
  // A blocking connect to a local socket waits for room in the listener's backlog for as long as
  // the socket's send time-out allows; then the socket is made non-blocking.
  const int fd =
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (waitMs > 0 ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return {LocalConnection::Step::NoSocket, -1, errno};
  // The error comes in as an argument, read from errno before close() can change it.
  auto failed = [fd](int error) {
    ::close(fd);
    return LocalConnection{LocalConnection::Step::NotConnected, -1, error};
  };
  if (waitMs > 0) {
    // Splits the milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
    const timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return failed(errno);
  }
  // A connection still in progress or interrupted is given up and reported as EAGAIN, so callers
  // see one code for "no room in time".
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return failed(errno == EINPROGRESS || errno == EINTR ? EAGAIN : errno);
  if (waitMs > 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return failed(errno);
  }
  return {LocalConnection::Step::Connected, fd};
}

std::optional<PeerCredentials> peerCredentials(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  // A length other than the structure's would leave fields unfilled, so it counts as a failure.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return std::nullopt;
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

std::string foreignPeerProblem(int fd) {
  return peerUserProblem(fd, ::geteuid());
}

std::string peerUserProblem(int fd, uid_t expected) {
  const std::optional<PeerCredentials> peer = peerCredentials(fd);
  if (!peer)
    return "the peer's credentials cannot be read (" + std::string(std::strerror(errno)) + ")";
  if (peer->uid != expected)
    return "the peer (pid " + std::to_string(peer->pid) + ") runs as user " +
           std::to_string(peer->uid) + ", not as user " + std::to_string(expected);
  return {};
}

std::optional<std::vector<gid_t>> peerGroups(int fd) {
  const std::optional<PeerCredentials> peer = peerCredentials(fd);
  if (!peer) return std::nullopt;
  // A first guess that grows on demand: with 40 groups the first call fails with ERANGE and a
  // length of 160 bytes, and the second has room for 40 ids of 4 bytes.
  std::vector<gid_t> groups(32);
  for (;;) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      break;
    }
    // Too small: the kernel tells the length it needs.
    if (errno != ERANGE || length <= groups.size() * sizeof(gid_t)) return std::nullopt;
    groups.resize(length / sizeof(gid_t));
  }
  // The primary group may already be among the others and then appears twice, which does not
  // matter for a membership test.
  groups.push_back(peer->gid);
  return groups;
}

FrameChannel::FrameChannel(int fd) : FFd(fd) {
  const int flags = ::fcntl(FFd, F_GETFL);
  if (flags >= 0) ::fcntl(FFd, F_SETFL, flags | O_NONBLOCK);
}

FrameChannel::~FrameChannel() {
  if (FFd >= 0) ::close(FFd);
}

bool FrameChannel::send(const std::uint8_t* frame, std::size_t length, int timeoutMs) {
  if (length == 0) return false;
  // Held until the whole frame is out, so that frames from two sending threads cannot mix their
  // bytes.
  std::lock_guard lock(FSendMutex);
  if (FBroken) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t sent = 0;
  while (sent < length) {
    // The socket may take only a part: of 300 bytes with 200 taken, the next round sends the last
    // 100. MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE.
    const ssize_t count = ::send(FFd, frame + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd entry{FFd, POLLOUT, 0};
      const int ready = ::poll(&entry, 1, remainingMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        // Part of the frame may be out already, and the peer would read a later frame as its rest,
        // so the channel cannot be kept.
        shutdown("the peer took no data for " + std::to_string(timeoutMs) + " ms");
        return false;
      }
      if (ready < 0) {
        shutdown(std::string("waiting to send failed: ") + std::strerror(errno));
        return false;
      }
      continue;  // writable, or an error that the next send reports
    }
    shutdown(count < 0 ? std::string("sending failed: ") + std::strerror(errno)
                       : std::string("sending failed"));
    return false;
  }
  return true;
}

FrameChannel::Status FrameChannel::receive(Frame& frame, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Decoded frames come before the test for a broken channel and before any reading: one read
    // may have brought several, and those complete before the end must still be delivered.
    if (std::optional<Frame> next = FDecoder.next()) {
      frame = std::move(*next);
      return Status::Frame;
    }
    if (FDecoder.malformed()) {
      shutdown("the peer sent a malformed frame");
      return Status::Closed;
    }
    if (FBroken) return Status::Closed;
    pollfd entry{FFd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      shutdown(std::string("waiting to receive failed: ") + std::strerror(errno));
      return Status::Closed;
    }
    // The channel stays whole, and a partly received frame stays in the decoder for the next call.
    if (ready == 0) return Status::Timeout;
    std::uint8_t bytes[512];
    const ssize_t count = ::recv(FFd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (count > 0) {
      FDecoder.append(bytes, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (count == 0) {
      // A shutdown() from another thread also ends up here, as it wakes the poll with an end of
      // stream; breakOff() then keeps the reason already given.
      breakOff(FDecoder.pendingBytes() ? "the peer went away in the middle of a frame"
                                       : "the peer closed the connection",
               true);
      return Status::Closed;
    }
    const int error = errno;
    // A reset connection counts as ended by the peer, other errors do not.
    breakOff(std::string("receiving failed: ") + std::strerror(error), error == ECONNRESET);
    return Status::Closed;
  }
}

FrameChannel::Status FrameChannel::receiveLeftOver(Frame& frame) {
  for (;;) {
    if (std::optional<Frame> next = FDecoder.next()) {
      frame = std::move(*next);
      return Status::Frame;
    }
    if (FDecoder.malformed()) return Status::Closed;
    std::uint8_t bytes[512];
    // Reads without regard to FBroken, since bytes queued before the shutdown can still be
    // fetched. An end, an error or an empty queue all give Closed.
    const ssize_t count = ::recv(FFd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return Status::Closed;
    FDecoder.append(bytes, static_cast<std::size_t>(count));
  }
}

void FrameChannel::breakOff(const std::string& reason, bool byPeer) {
  {
    std::lock_guard lock(FReasonMutex);
    // Both the test and the writes are under the lock, so of two threads that fail together only
    // the first sets the reason.
    if (FBroken) return;
    FBrokenReason = reason;
    FEndedByPeer = byPeer;
    // Set last, so that whoever sees broken() true also finds endedByPeer() settled. The
    // descriptor is only shut down afterwards, not closed: another thread may still be using it,
    // and a closed number could be given to a different file.
    FBroken = true;
  }
  ::shutdown(FFd, SHUT_RDWR);
}

std::string FrameChannel::brokenReason() const {
  std::lock_guard lock(FReasonMutex);
  return FBrokenReason;
}

}  // namespace hid::socketpanel
