/*
 * Turns messages into frames and frames back into messages, and cuts an arriving byte stream into
 * frames. The encoders end in appendFrame(), which refuses a payload length the header must not
 * carry. Each decoder takes a frame already cut out, checks its kind and payload, and gives
 * nullopt rather than a half-filled result. FrameDecoder keeps the receiving state: append()
 * stores bytes, and next() is called until it gives nullopt, which means either that more bytes
 * are needed or that malformed() is now true for good.
 */
#include "socket/SocketFraming.h"

#include <algorithm>
#include <cctype>

namespace hid::socketpanel {

namespace {

// Casting an arbitrary byte is well defined because FrameKind has a fixed underlying type. A kind
// absent from this switch makes the decoder declare the whole stream malformed, so a new FrameKind
// has to be added here too.
bool knownKind(std::uint8_t kind) {
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Report:
    case FrameKind::Welcome:
    case FrameKind::Refusal:
    case FrameKind::Screen:
    case FrameKind::FrameEnd:
    case FrameKind::ShowNow:
    case FrameKind::Visibility:
    case FrameKind::Hello:
    case FrameKind::Listing:
    case FrameKind::KeptLeds:
      return true;
  }
  return false;
}

// Indexed by the numeric value of ScreenPriority, so the order must follow the enum.
constexpr const char* kPriorityNames[] = {"background", "info", "foreground", "alert"};
// 1 + 4 bytes; with a name of kMaxScreenName (59) bytes the payload is exactly kMaxPayload (64).
constexpr std::size_t kScreenFixedLength = 5;  // priority byte, duration

// In UTF-8 every byte after the lead byte has the top bits 10.
bool continuationByte(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool validUtf8(const std::uint8_t* text, std::size_t length) {
  for (std::size_t at = 0; at < length;) {
    const std::uint8_t lead = text[at];
    std::size_t extra;
    std::uint32_t point;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      point = lead & 0x07;
    } else {
      return false;
    }
    // The remaining length still counts the lead byte, so it must exceed extra: a three-byte lead
    // with 2 bytes left (2 <= 2) fails here, before the loop could read past the end.
    if (length - at <= extra) return false;  // cut short
    for (std::size_t i = 1; i <= extra; ++i) {
      if (!continuationByte(text[at + i])) return false;
      point = (point << 6) | (text[at + i] & 0x3F);
    }
    // The smallest code point that needs 1, 2 or 3 further bytes, indexed by extra. C0 AF decodes
    // to 0x2F, below 0x80, and is refused as overlong.
    constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    at += extra + 1;
  }
  return true;
}

// Lowest byte first whatever the machine's own order: 5000 (0x1388) goes out as 88 13 00 00.
void putUint32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads what putUint32() wrote; the caller must have checked that four bytes are there. Each byte
// is widened before the shift, since a byte of 0x80 or more shifted by 24 as an int would reach
// the sign bit.
std::uint32_t uint32At(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Text cut to at most Room bytes, at a character boundary.
std::string cutText(const std::string& text, std::size_t room) {
  std::size_t length = std::min(text.size(), room);
  // text[length] is the first byte left out. If it is a continuation byte the cut would split a
  // character, so the cut moves back to that character's lead byte: C3 A9 with room for 1 gives an
  // empty string.
  if (length < text.size())
    while (length > 0 && continuationByte(static_cast<std::uint8_t>(text[length]))) --length;
  return text.substr(0, length);
}

// A mark says everything by its kind, but a frame without payload is malformed, so it carries one
// 0 byte.
std::vector<std::uint8_t> encodeMark(FrameKind kind) {
  const std::uint8_t zero = 0;
  return encodeFrame(kind, &zero, 1);
}

}  // namespace

bool appendFrame(std::vector<std::uint8_t>& bytes, FrameKind kind, const std::uint8_t* payload,
                 std::size_t length) {
  // Checked before the first push, so a refused payload leaves the frames already in the buffer
  // intact.
  if (length == 0 || length > kMaxPayload) return false;
  bytes.push_back(static_cast<std::uint8_t>(kind));
  bytes.push_back(static_cast<std::uint8_t>(length));
  bytes.insert(bytes.end(), payload, payload + length);
  return true;
}

std::vector<std::uint8_t> encodeFrame(FrameKind kind, const std::uint8_t* payload,
                                      std::size_t length) {
  std::vector<std::uint8_t> frame;
  frame.reserve(kHeaderLength + length);
  // The result needs no check: on refusal nothing was added, and the empty vector tells the
  // caller.
  appendFrame(frame, kind, payload, length);
  return frame;
}

std::vector<std::uint8_t> encodeRefusal(const std::string& reason) {
  const std::string text = reason.empty() ? std::string("refused") : reason;
  const std::size_t length = std::min(text.size(), kMaxPayload);
  return encodeFrame(FrameKind::Refusal, reinterpret_cast<const std::uint8_t*>(text.data()),
                     length);
}

std::vector<std::uint8_t> encodeWelcome(std::uint8_t version) {
  return encodeFrame(FrameKind::Welcome, &version, 1);
}

std::vector<std::uint8_t> encodeHello(Purpose purpose) {
  const std::uint8_t payload = static_cast<std::uint8_t>(purpose);
  return encodeFrame(FrameKind::Hello, &payload, 1);
}

std::optional<Purpose> helloPurpose(const Frame& frame) {
  if (frame.kind != FrameKind::Hello || frame.payload.size() != 1) return std::nullopt;
  const auto purpose = static_cast<Purpose>(frame.payload[0]);
  if (purpose != Purpose::Use && purpose != Purpose::Ask) return std::nullopt;
  return purpose;
}

// Any version passes, 0 included; judging it is left to the caller.
std::optional<std::uint8_t> decodeWelcome(const Frame& frame) {
  if (frame.kind != FrameKind::Welcome || frame.payload.size() != 1) return std::nullopt;
  return frame.payload[0];
}

const char* screenPriorityName(ScreenPriority priority) {
  const auto index = static_cast<std::size_t>(priority);
  // A value outside the enum reads as "info" instead of indexing past the table.
  return index < std::size(kPriorityNames) ? kPriorityNames[index] : "info";
}

std::optional<ScreenPriority> parseScreenPriority(const std::string& name) {
  std::string lower = name;
  // tolower() is undefined for negative values other than EOF, hence the cast for bytes above
  // 0x7F.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t index = 0; index < std::size(kPriorityNames); ++index)
    if (lower == kPriorityNames[index]) return static_cast<ScreenPriority>(index);
  return std::nullopt;
}

std::vector<std::uint8_t> encodeScreen(const ScreenRequest& request) {
  const std::string name = cutText(request.name, kMaxScreenName);
  std::vector<std::uint8_t> payload;
  payload.reserve(kScreenFixedLength + name.size());
  payload.push_back(static_cast<std::uint8_t>(request.priority));
  putUint32(payload, request.durationMs);
  payload.insert(payload.end(), name.begin(), name.end());
  return encodeFrame(FrameKind::Screen, payload.data(), payload.size());
}

std::optional<ScreenRequest> decodeScreen(const Frame& frame) {
  const std::vector<std::uint8_t>& payload = frame.payload;
  // The size comes first because the reads below index bytes 0 to 4 unchecked. A payload of
  // exactly 5 bytes is valid and means an empty name.
  if (frame.kind != FrameKind::Screen || payload.size() < kScreenFixedLength ||
      payload.size() > kScreenFixedLength + kMaxScreenName)
    return std::nullopt;
  if (payload[0] > static_cast<std::uint8_t>(ScreenPriority::Alert)) return std::nullopt;
  const std::uint8_t* name = payload.data() + kScreenFixedLength;
  const std::size_t nameLength = payload.size() - kScreenFixedLength;
  if (!validUtf8(name, nameLength)) return std::nullopt;
  ScreenRequest request;
  request.priority = static_cast<ScreenPriority>(payload[0]);
  request.durationMs = uint32At(payload.data() + 1);
  request.name.assign(reinterpret_cast<const char*>(name), nameLength);
  return request;
}

std::vector<std::uint8_t> encodeFrameEnd() {
  return encodeMark(FrameKind::FrameEnd);
}

std::vector<std::uint8_t> encodeShowNow() {
  return encodeMark(FrameKind::ShowNow);
}

bool isMark(const Frame& frame, FrameKind kind) {
  // Limiting the kinds keeps a one-byte frame such as Visibility with payload 0 from passing as a
  // mark.
  return (kind == FrameKind::FrameEnd || kind == FrameKind::ShowNow) && frame.kind == kind &&
         frame.payload.size() == 1 && frame.payload[0] == 0;
}

std::vector<std::uint8_t> encodeVisibility(bool shown) {
  const std::uint8_t value = shown ? 1 : 0;
  return encodeFrame(FrameKind::Visibility, &value, 1);
}

std::optional<bool> decodeVisibility(const Frame& frame) {
  if (frame.kind != FrameKind::Visibility || frame.payload.size() != 1 || frame.payload[0] > 1)
    return std::nullopt;
  return frame.payload[0] == 1;
}

std::vector<std::uint8_t> encodeKeptLeds(unsigned leds) {
  // Bits above the fifth are dropped because decodeKeptLeds() refuses values over 0x1F: 0x3F is
  // sent as 0x1F.
  const std::uint8_t byte = static_cast<std::uint8_t>(leds & 0x1F);
  return encodeFrame(FrameKind::KeptLeds, &byte, 1);
}

std::optional<unsigned> decodeKeptLeds(const Frame& frame) {
  if (frame.kind != FrameKind::KeptLeds || frame.payload.size() != 1 || frame.payload[0] > 0x1F)
    return std::nullopt;
  return frame.payload[0];
}

namespace {

constexpr std::size_t kListingFixedLength = 10;  // pid, uid, priority, shown

}  // namespace

std::vector<std::uint8_t> encodeListing(const ListedScreen& screen) {
  std::vector<std::uint8_t> payload;
  putUint32(payload, screen.pid);
  putUint32(payload, screen.uid);
  payload.push_back(static_cast<std::uint8_t>(screen.priority));
  payload.push_back(screen.shown ? 1 : 0);
  // 64 - 10 - 1 for the separator leaves 53 bytes of text. The program gets at most 16, so the
  // name has at least 37, and the sum can't exceed kMaxPayload.
  const std::size_t room = kMaxPayload - kListingFixedLength - 1;
  const std::string program = cutText(screen.program, std::min<std::size_t>(room / 2, 16));
  const std::string name = cutText(screen.name, room - program.size());
  payload.insert(payload.end(), program.begin(), program.end());
  // decodeListing() splits at the first 0 byte of the text; a 0 inside the program's name would
  // move that split.
  payload.push_back(0);
  payload.insert(payload.end(), name.begin(), name.end());
  return encodeFrame(FrameKind::Listing, payload.data(), payload.size());
}

std::optional<ListedScreen> decodeListing(const Frame& frame) {
  const std::vector<std::uint8_t>& payload = frame.payload;
  // The shortest listing is 11 bytes: the fixed part and the separator, with both names empty.
  if (frame.kind != FrameKind::Listing || payload.size() < kListingFixedLength + 1)
    return std::nullopt;
  if (payload[8] > static_cast<std::uint8_t>(ScreenPriority::Alert) || payload[9] > 1)
    return std::nullopt;
  const auto text = payload.begin() + kListingFixedLength;
  // The search starts behind the fixed part, since pid, uid, priority and shown may themselves
  // hold 0 bytes.
  const auto zero = std::find(text, payload.end(), 0);
  if (zero == payload.end()) return std::nullopt;
  const std::size_t programLength = static_cast<std::size_t>(zero - text);
  const std::size_t nameLength = static_cast<std::size_t>(payload.end() - zero - 1);
  if (!validUtf8(payload.data() + kListingFixedLength, programLength) ||
      !validUtf8(payload.data() + kListingFixedLength + programLength + 1, nameLength))
    return std::nullopt;
  ListedScreen screen;
  screen.pid = uint32At(payload.data());
  screen.uid = uint32At(payload.data() + 4);
  screen.priority = static_cast<ScreenPriority>(payload[8]);
  screen.shown = payload[9] == 1;
  screen.program.assign(text, zero);
  screen.name.assign(zero + 1, payload.end());
  return screen;
}

void FrameDecoder::append(const std::uint8_t* bytes, std::size_t length) {
  // Nothing is handed out after a malformed header, so later bytes are dropped and the buffer
  // stops growing.
  if (FMalformed) return;
  // Drop what has been handed out before the buffer grows.
  if (FStart > 0 && FStart == FBuffer.size()) {
    FBuffer.clear();
    FStart = 0;
  } else if (FStart > 4096) {
    // Erasing moves the unread bytes to the front, so it waits until more than 4096 read bytes
    // have piled up. FStart is an offset into the buffer and must return to 0 with it.
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
    FStart = 0;
  }
  FBuffer.insert(FBuffer.end(), bytes, bytes + length);
}

// Makes the same tests as next() without changing state; the two must stay in step. True can also
// mean that next() will find the stream malformed and give nullopt.
bool FrameDecoder::frameWaiting() const {
  if (FMalformed) return true;
  const std::size_t available = FBuffer.size() - FStart;
  if (available < 1) return false;
  // One byte is enough to tell an unknown kind, so there is no wait for a length byte.
  if (!knownKind(FBuffer[FStart])) return true;
  if (available < kHeaderLength) return false;
  const std::size_t length = FBuffer[FStart + 1];
  return length == 0 || length > kMaxPayload || available >= kHeaderLength + length;
}

std::optional<Frame> FrameDecoder::next() {
  if (FMalformed) return std::nullopt;
  const std::size_t available = FBuffer.size() - FStart;
  if (available < 1) return std::nullopt;
  const std::uint8_t kind = FBuffer[FStart];
  if (!knownKind(kind)) {
    FMalformed = true;
    return std::nullopt;
  }
  if (available < kHeaderLength) return std::nullopt;
  const std::size_t length = FBuffer[FStart + 1];
  if (length == 0 || length > kMaxPayload) {
    FMalformed = true;
    return std::nullopt;
  }
  // Nothing is consumed until the frame is whole: with a length byte of 8 and 7 bytes available,
  // 10 are needed, and the next call starts at the same header.
  if (available < kHeaderLength + length) return std::nullopt;
  Frame frame;
  frame.kind = static_cast<FrameKind>(kind);
  const auto begin = FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart + kHeaderLength);
  // The payload is copied, so the frame stays valid when append() later moves or clears the
  // buffer.
  frame.payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
  FStart += kHeaderLength + length;
  return frame;
}

}  // namespace hid::socketpanel
