#pragma once

// Test support: raw local stream sockets, for peers that misbehave on purpose, and a peer that runs
// as another user.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

constexpr uid_t kOtherUser = 65534;  // nobody

inline sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A raw listening socket at path, for peers that misbehave on purpose.
inline int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

// Sends the bytes on the socket fd in one go, as they are.
inline void SendRaw(int fd, const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// A socket connected to path; -1 when the connection fails. Unless told not to, it says hello as
// a program that comes to use the panel ('H', 1, 'U'), so that a panel answers.
inline int Connect(const std::string& path, bool hello = true) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const char use[] = {'H', 1, 'U'};
  // A panel that refuses without hearing the hello (a program of a stranger) may have written its
  // refusal and closed already: the send then fails, and what the panel wrote is still to be read.
  if (hello && ::send(fd, use, sizeof use, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof use) &&
      errno != EPIPE && errno != ECONNRESET) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A program of another user on the socket at path: a child process, root when forked, becomes
// kOtherUser, connects and reads until the end of the stream or until it has `limit` bytes (at
// most 128). `received` gets what it read, `status` its wait status; it exits with 2 when it
// could not become the other user, 3 when it could not connect, 0 otherwise. Needs root.
inline void ConnectAsOtherUser(const std::string& path, std::size_t limit, int& status,
                               std::string& received) {
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      ::_exit(2);
    const int fd = Connect(path);
    if (fd < 0) ::_exit(3);
    char bytes[128];
    if (limit > sizeof bytes) limit = sizeof bytes;
    std::size_t total = 0;
    ssize_t count;
    while (total < limit && (count = ::read(fd, bytes + total, limit - total)) > 0)
      total += static_cast<std::size_t>(count);
    [[maybe_unused]] const ssize_t written = ::write(answer[1], bytes, total);
    ::_exit(0);
  }
  ::close(answer[1]);
  char bytes[128];
  ssize_t total = 0, count;
  while ((count = ::read(answer[0], bytes + total, sizeof bytes - total)) > 0) total += count;
  ::close(answer[0]);
  received.assign(bytes, static_cast<std::size_t>(total));
  status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace testsupport
