/*
 * Asks a panel's socket for its screens in one short conversation over a FrameChannel. The owner
 * of the socket file is read before connecting and compared with the user of the process that
 * answers, before anything is sent. After the welcome, kept-LED and screen frames are told apart
 * by trying one decoder and then the other, and the peer's close ends the list. A failure on the
 * way drops the screens gathered so far.
 */
#include "socket/ScreenListing.h"

#include "socket/SocketChannel.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace hid::socketpanel {

namespace {

// Bounds each step by itself, so a long listing may take longer in all.
constexpr int kWaitMs = 1000;

}  // namespace

std::optional<std::vector<ListedScreen>> listScreens(const std::string& path, std::string& error,
                                                     unsigned* keptLeds) {
  // Cleared first, so that a failed call does not leave the caller an old value.
  if (keptLeds) *keptLeds = 0;
  struct stat socket {};
  // lstat does not follow a symbolic link, so a link to a socket is refused.
  if (::lstat(path.c_str(), &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
    error = path + " is no panel's socket";
    return std::nullopt;
  }
  const LocalConnection connection = connectLocal(path, kWaitMs);
  if (connection.step != LocalConnection::Step::Connected) {
    error = "the panel cannot be reached: " + std::string(std::strerror(connection.error));
    return std::nullopt;
  }
  FrameChannel channel(connection.fd);
  // Only the panel's owner is believed.
  if (const std::string problem = peerUserProblem(channel.fd(), socket.st_uid); !problem.empty()) {
    error = problem;
    return std::nullopt;
  }
  if (!channel.send(encodeHello(Purpose::Ask), kWaitMs)) {
    error = "the panel does not listen: " + channel.brokenReason();
    return std::nullopt;
  }
  Frame frame;
  if (channel.receive(frame, kWaitMs) != FrameChannel::Status::Frame) {
    error = "the panel did not answer";
    return std::nullopt;
  }
  if (frame.kind == FrameKind::Refusal) {
    error = "the panel refused: " + std::string(frame.payload.begin(), frame.payload.end());
    return std::nullopt;
  }
  if (!decodeWelcome(frame)) {
    error = "the panel did not greet as a panel does";
    return std::nullopt;
  }
  std::vector<ListedScreen> screens;
  for (;;) {
    switch (channel.receive(frame, kWaitMs)) {
      // Here a close is success, even before any screen came: the list is then empty.
      case FrameChannel::Status::Closed:
        return screens;
      case FrameChannel::Status::Timeout:
        error = "the panel did not end its listing";
        return std::nullopt;
      case FrameChannel::Status::Frame:
        break;
    }
    if (const std::optional<unsigned> kept = decodeKeptLeds(frame)) {
      if (keptLeds) *keptLeds = *kept;
      continue;
    }
    const std::optional<ListedScreen> screen = decodeListing(frame);
    if (!screen) {
      error = "the panel sent something other than its screens";
      return std::nullopt;
    }
    screens.push_back(*screen);
  }
}

}  // namespace hid::socketpanel
