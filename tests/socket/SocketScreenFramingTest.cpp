// The screen messages of the local-socket framing: Screen, FrameEnd, ShowNow and Visibility, their
// bytes, what a decoder takes as malformed, and the priorities' names.

#include "socket/SocketFraming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace hid::socketpanel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends screen, mark, visibility, welcome and listing messages through their encoders, compares
// exact bytes for some, and decodes them again. FrameOf links the two halves: it runs encoded
// bytes through a fresh FrameDecoder and returns the first frame, or records a test failure and
// returns a default Frame when none comes. Malformed payloads are mostly put into Frame values by
// hand, which bypasses the encoders and the stream decoder, so that the message decoders alone
// must refuse them.
Frame FrameOf(const Bytes& bytes) {
  FrameDecoder decoder;
  decoder.append(bytes.data(), bytes.size());
  std::optional<Frame> frame = decoder.next();
  EXPECT_TRUE(frame.has_value());
  return frame.value_or(Frame{});
}

// Checks nothing, so a payload that is too long or not UTF-8 reaches decodeScreen as written.
Frame ScreenFrameWith(const Bytes& payload) {
  return Frame{FrameKind::Screen, payload};
}

}  // namespace

TEST(SocketScreenFraming, ScreenRequestsGoAcrossWhole) {
  const std::string longest(kMaxScreenName, 'n');
  // The duration 0x01020304 has four different bytes, so an encoder and a decoder that disagree on
  // byte order cannot pass. The longest name sits exactly at the cap and must come back uncut.
  const ScreenRequest cases[] = {
      {ScreenPriority::Background, 0, ""},
      {ScreenPriority::Info, 0, "clock"},
      {ScreenPriority::Foreground, 0x01020304, "jetzt läuft"},
      {ScreenPriority::Alert, 0xFFFFFFFF, longest},
  };
  for (const ScreenRequest& request : cases) {
    const Bytes bytes = encodeScreen(request);
    // Five bytes are the priority and the four-byte duration. The name counts in bytes, not
    // characters: "jetzt läuft" has 11 characters but 12 bytes, as its umlaut takes two.
    ASSERT_EQ(bytes.size(), kHeaderLength + 5 + request.name.size()) << request.name;
    const std::optional<ScreenRequest> decoded = decodeScreen(FrameOf(bytes));
    ASSERT_TRUE(decoded) << request.name;
    EXPECT_EQ(*decoded, request);
  }
  // Priority byte, then the duration little-endian, then the name.
  EXPECT_EQ(encodeScreen({ScreenPriority::Alert, 5000, "ab"}),
            Bytes({'S', 7, 3, 0x88, 0x13, 0, 0, 'a', 'b'}));
}

TEST(SocketScreenFraming, LongNamesAreCutAtACharacterBoundary) {
  // 40 two-byte characters: the cut at 59 bytes would split the 30th, so 29 remain.
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "ä";
  // In the first name each byte is a whole character, so the cut can use the full cap; the umlauts
  // must stop one byte short of it, at 29 * 2 = 58.
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      {std::string(70, 'x'), std::string(kMaxScreenName, 'x')},
      {umlauts, umlauts.substr(0, 58)},
  };
  for (const auto& c : cases) {
    const std::optional<ScreenRequest> decoded =
        decodeScreen(FrameOf(encodeScreen({ScreenPriority::Info, 0, c.name})));
    // decodeScreen refuses broken UTF-8, so a character split by the encoder would already fail
    // here.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, c.kept);
  }
}

TEST(SocketScreenFraming, MalformedScreenFramesAreRefused) {
  // Each payload is meant to fail for one reason. C3 opens a two-byte character that never ends,
  // C0 80 spells U+0000 in two bytes, and ED A0 80 would be U+D800. The name over the cap consists
  // of bytes of value 1, which are valid UTF-8, so only its length is wrong. The Report payload
  // would pass as a Screen with an empty name.
  const struct {
    const char* what;
    Frame frame;
  } cases[] = {
      {"shorter than priority and duration", ScreenFrameWith({1, 0, 0, 0})},
      {"a priority beyond alert", ScreenFrameWith({4, 0, 0, 0, 0})},
      {"a name that is no UTF-8", ScreenFrameWith({1, 0, 0, 0, 0, 'a', 0xFF})},
      {"a character cut short", ScreenFrameWith({1, 0, 0, 0, 0, 'a', 0xC3})},
      {"an overlong form", ScreenFrameWith({1, 0, 0, 0, 0, 0xC0, 0x80})},
      {"a surrogate", ScreenFrameWith({1, 0, 0, 0, 0, 0xED, 0xA0, 0x80})},
      {"a name over the cap", ScreenFrameWith(Bytes(5 + kMaxScreenName + 1, 1))},
      {"another kind", Frame{FrameKind::Report, {1, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(decodeScreen(c.frame)) << c.what;
}

TEST(SocketScreenFraming, MarksVisibilityAndWelcome) {
  // A mark has nothing to say beyond its kind, yet carries one 0 byte, because a frame of length 0
  // is malformed to the decoder.
  EXPECT_EQ(encodeFrameEnd(), Bytes({'E', 1, 0}));
  EXPECT_EQ(encodeShowNow(), Bytes({'F', 1, 0}));
  EXPECT_EQ(encodeVisibility(true), Bytes({'V', 1, 1}));
  EXPECT_EQ(encodeVisibility(false), Bytes({'V', 1, 0}));
  EXPECT_EQ(encodeWelcome(kScreenMessagesVersion), Bytes({'W', 1, 2}));

  EXPECT_TRUE(isMark(FrameOf(encodeFrameEnd()), FrameKind::FrameEnd));
  EXPECT_FALSE(isMark(FrameOf(encodeFrameEnd()), FrameKind::ShowNow));
  EXPECT_TRUE(isMark(FrameOf(encodeShowNow()), FrameKind::ShowNow));
  // A mark needs exactly one byte, and that byte must be 0. A Report holding a single 0 is no mark
  // even when Report is the kind asked for.
  EXPECT_FALSE(isMark(Frame{FrameKind::FrameEnd, {1}}, FrameKind::FrameEnd));
  EXPECT_FALSE(isMark(Frame{FrameKind::FrameEnd, {0, 0}}, FrameKind::FrameEnd));
  EXPECT_FALSE(isMark(Frame{FrameKind::Report, {0}}, FrameKind::Report));

  EXPECT_EQ(decodeVisibility(FrameOf(encodeVisibility(true))), true);
  EXPECT_EQ(decodeVisibility(FrameOf(encodeVisibility(false))), false);
  // Only a single byte of 0 or 1 is a visibility; other values and extra bytes are refused, not
  // read as true.
  EXPECT_FALSE(decodeVisibility(Frame{FrameKind::Visibility, {2}}));
  EXPECT_FALSE(decodeVisibility(Frame{FrameKind::Visibility, {1, 1}}));
  EXPECT_FALSE(decodeVisibility(Frame{FrameKind::Report, {1}}));

  EXPECT_EQ(decodeWelcome(FrameOf(encodeWelcome())), kProtocolVersion);
  // A version such as 7 comes back unchanged, so judging whether it is supported is left to the
  // caller.
  EXPECT_EQ(decodeWelcome(FrameOf(encodeWelcome(7))), 7);
  EXPECT_FALSE(decodeWelcome(Frame{FrameKind::Welcome, {2, 0}}));
  EXPECT_FALSE(decodeWelcome(Frame{FrameKind::Refusal, {2}}));
}

TEST(SocketScreenFraming, TheDecoderHandsOutTheNewKindsInTheirPlace) {
  Bytes stream;
  // The temporary Bytes whose data() goes to encodeFrame lives until this whole declaration ends,
  // so the pointer is valid during the call.
  const std::vector<Bytes> frames = {encodeWelcome(kScreenMessagesVersion),
                                     encodeVisibility(true),
                                     encodeScreen({ScreenPriority::Alert, 3000, "doorbell"}),
                                     encodeFrame(FrameKind::Report, Bytes{0x05, 1}.data(), 2),
                                     encodeFrameEnd(),
                                     encodeShowNow()};
  for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
  FrameDecoder decoder;
  // next is not called between the appends, so the decoder has to hold all six frames until the
  // loop below takes them in order.
  for (std::uint8_t byte : stream) decoder.append(&byte, 1);
  std::vector<FrameKind> kinds;
  while (std::optional<Frame> frame = decoder.next()) kinds.push_back(frame->kind);
  EXPECT_EQ(kinds,
            (std::vector<FrameKind>{FrameKind::Welcome, FrameKind::Visibility, FrameKind::Screen,
                                    FrameKind::Report, FrameKind::FrameEnd, FrameKind::ShowNow}));
  EXPECT_FALSE(decoder.malformed());
}

TEST(SocketScreenFraming, PriorityNames) {
  for (ScreenPriority priority : {ScreenPriority::Background, ScreenPriority::Info,
                                  ScreenPriority::Foreground, ScreenPriority::Alert})
    EXPECT_EQ(parseScreenPriority(screenPriorityName(priority)), priority);
  EXPECT_EQ(parseScreenPriority("Alert"), ScreenPriority::Alert);
  EXPECT_EQ(std::string(screenPriorityName(ScreenPriority::Foreground)), "foreground");
  // Surrounding blanks are not trimmed, and a digit is no name although the frame carries the
  // priority as a number.
  for (const char* other : {"", "urgent", "alert ", "2"}) EXPECT_FALSE(parseScreenPriority(other));
}

TEST(SocketScreenFraming, ListedScreensGoAcrossAndLongNamesAreCut) {
  const ListedScreen screen{4711, 1000, ScreenPriority::Foreground, true, "LCDd", "now playing"};
  FrameDecoder decoder;
  const Bytes bytes = encodeListing(screen);
  decoder.append(bytes.data(), bytes.size());
  const std::optional<Frame> frame = decoder.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(decodeListing(*frame), screen);
  const ListedScreen longer{
      1, 2, ScreenPriority::Info, false, std::string(40, 'p'), std::string(80, 'n')};
  // Both names are too long here: the program keeps 16 of its 40 bytes, and the screen name gets
  // what room is left.
  const std::optional<ListedScreen> cut = decodeListing(FrameOf(encodeListing(longer)));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->program, std::string(16, 'p'));
  // The 11 bytes are two four-byte numbers, the priority, the flag and the 0 between the names.
  EXPECT_EQ(cut->program.size() + cut->name.size(), kMaxPayload - 11);
  EXPECT_FALSE(decodeListing(Frame{FrameKind::Listing, {1, 0, 0, 0, 2, 0, 0, 0, 9, 0, 'a', 0}}))
      << "a priority beyond alert";
  EXPECT_FALSE(decodeListing(Frame{FrameKind::Listing, {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 'a'}}))
      << "no 0 between the names";
}
