// A frame channel on a local stream socket: what the peer sent before it closed is still read.

#include "socket/SocketChannel.h"
#include "socket/SocketFraming.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace hid::socketpanel;

TEST(SocketChannel, AFrameThePeerSentBeforeClosingIsReadAfterASendToItFailed) {
  // A panel that refuses a stranger without hearing it: its refusal is written and its end closed
  // before the program's hello goes out, whose send then fails.
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::vector<std::uint8_t> refusal = encodeRefusal("only members of group g");
  ASSERT_EQ(::send(ends[1], refusal.data(), refusal.size(), 0),
            static_cast<ssize_t>(refusal.size()));
  ::close(ends[1]);
  FrameChannel program(ends[0]);
  EXPECT_FALSE(program.send(encodeHello(Purpose::Use), 1000));
  Frame frame;
  EXPECT_EQ(program.receive(frame, 0), FrameChannel::Status::Closed) << "the channel is broken";
  ASSERT_EQ(program.receiveLeftOver(frame), FrameChannel::Status::Frame);
  EXPECT_EQ(frame.kind, FrameKind::Refusal);
  EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()), "only members of group g");
  EXPECT_EQ(program.receiveLeftOver(frame), FrameChannel::Status::Closed) << "nothing more";
}
