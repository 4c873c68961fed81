// The frames of the local-socket stream: frames come out whole however the stream is cut, what a
// decoder takes as malformed, and what the encoder refuses.

#include "socket/SocketFraming.h"
#include "tests/support/ByteList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace hid::socketpanel;
using testsupport::Bytes;

// Packs reports with encodeFrame, feeds the bytes to a FrameDecoder through append and collects
// frames with next until it yields nothing. An empty result from next can mean that bytes are
// still lacking or that a header was bad; malformed tells the two apart.
TEST(SocketFraming, FramesComeOutWholeHoweverTheStreamIsCut) {
  std::vector<std::uint8_t> stream;
  const std::vector<std::vector<std::uint8_t>> reports = {
      Bytes({0x0C, 0x14, 0x40, 0, 0, 0, 0, 0}), Bytes({0x05}),
      std::vector<std::uint8_t>(kMaxPayload, 0xAB)};
  for (const auto& report : reports) {
    const auto frame = encodeFrame(FrameKind::Report, report.data(), report.size());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // Pieces of 1 part even the two header bytes from each other, while stream.size() delivers all
  // three frames in a single append.
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), stream.size()}) {
    FrameDecoder decoder;
    std::vector<std::vector<std::uint8_t>> decoded;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be shorter; min keeps the read inside the stream.
      decoder.append(stream.data() + at, std::min(piece, stream.size() - at));
      while (auto frame = decoder.next()) {
        EXPECT_EQ(frame->kind, FrameKind::Report);
        decoded.push_back(frame->payload);
      }
    }
    EXPECT_EQ(decoded, reports) << "pieces of " << piece;
    EXPECT_FALSE(decoder.malformed());
    EXPECT_EQ(decoder.pendingBytes(), 0u);
  }
}

TEST(SocketFraming, MalformedHeadersStopTheStream) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The oversized case holds a header and no payload, so the length must be refused at once
  // instead of waiting for more bytes.
  const Case cases[] = {
      {"no payload", Bytes({'R', 0})},
      {"payload over the cap", Bytes({'R', kMaxPayload + 1})},
      {"unknown kind", Bytes({'X', 1, 0})},
      {"a good frame, then a bad one", Bytes({'R', 1, 0x0C, 'R', 0, 'R', 1, 0x0C})},
  };
  for (const Case& c : cases) {
    FrameDecoder decoder;
    decoder.append(c.bytes.data(), c.bytes.size());
    int frames = 0;
    while (decoder.next()) ++frames;
    EXPECT_TRUE(decoder.malformed()) << c.what;
    // In the last case R 1 0C may come out, R 0 stops the stream, and the well-formed third frame
    // must not follow.
    EXPECT_LE(frames, 1) << c.what << ": nothing after the bad header";
  }
}

TEST(SocketFraming, EncoderRefusesEmptyAndOversizedPayloads) {
  const std::vector<std::uint8_t> big(kMaxPayload + 1, 1);
  EXPECT_TRUE(encodeFrame(FrameKind::Report, big.data(), 0).empty());
  EXPECT_TRUE(encodeFrame(FrameKind::Report, big.data(), big.size()).empty());
  EXPECT_EQ(encodeFrame(FrameKind::Report, big.data(), 2), Bytes({'R', 2, 1, 1}));
  // A refusal text is cut to fit, not refused: of 200 characters kMaxPayload remain behind the
  // header.
  EXPECT_EQ(encodeRefusal(std::string(200, 'x')).size(), kHeaderLength + kMaxPayload);
}
