/*
 * Turns payloads into frames and cuts a received byte stream back into them. The encoders all
 * build on appendFrame, which holds the size limits for sending. On the receiving side, append()
 * collects bytes in FBuffer and next() moves FStart past each frame it hands out. A bad header
 * sets FMalformed for good, after which further input is ignored.
 */
#include "SocketFraming.h"

#include <algorithm>

namespace hid::socketpanel {

namespace {

bool knownKind(std::uint8_t kind) {
  return kind == static_cast<std::uint8_t>(FrameKind::Report) ||
         kind == static_cast<std::uint8_t>(FrameKind::Welcome) ||
         kind == static_cast<std::uint8_t>(FrameKind::Refusal) ||
         kind == static_cast<std::uint8_t>(FrameKind::Hello);
}

}  // namespace

// The payload must not point into bytes itself, since growing the vector can move it. A 3-byte
// report adds five bytes: the kind, 3, and the report.
bool appendFrame(std::vector<std::uint8_t>& bytes, FrameKind kind, const std::uint8_t* payload,
                 std::size_t length) {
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
  appendFrame(frame, kind, payload, length);
  return frame;
}

std::vector<std::uint8_t> encodeRefusal(const std::string& reason) {
  const std::string text = reason.empty() ? std::string("refused") : reason;
  const std::size_t length = std::min(text.size(), kMaxPayload);
  return encodeFrame(FrameKind::Refusal, reinterpret_cast<const std::uint8_t*>(text.data()),
                     length);
}

std::vector<std::uint8_t> encodeWelcome() {
  const std::uint8_t version = kProtocolVersion;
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

void FrameDecoder::append(const std::uint8_t* bytes, std::size_t length) {
  if (FMalformed) return;
  // Drop what has been handed out before the buffer grows.
  if (FStart > 0 && FStart == FBuffer.size()) {
    FBuffer.clear();
    FStart = 0;
  } else if (FStart > 4096) {
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
    FStart = 0;
  }
  FBuffer.insert(FBuffer.end(), bytes, bytes + length);
}

// Makes the same tests as next() in the same order, so the two must change together. It leaves
// FMalformed unset; only next() records a bad header.
bool FrameDecoder::frameWaiting() const {
  if (FMalformed) return true;
  const std::size_t available = FBuffer.size() - FStart;
  if (available < 1) return false;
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
  // The kind is judged before the length byte is there, so a wrong first byte ends the stream at
  // once.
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
  // Nothing is consumed for a partial frame: with length 3 and 4 bytes available, 5 are needed,
  // and a later call starts again at the same header.
  if (available < kHeaderLength + length) return std::nullopt;
  Frame frame;
  frame.kind = static_cast<FrameKind>(kind);
  const auto begin = FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart + kHeaderLength);
  frame.payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
  FStart += kHeaderLength + length;
  return frame;
}

}  // namespace hid::socketpanel
