// libFuzzer target for the frame decoder of the socket panels, the byte stream that a program takes
// from whatever listens under a panel's name. The input is the stream; it is fed to one decoder
// whole and to another in pieces whose sizes the input's own bytes choose. Both must hand out the
// same frames, each frame must encode back to the bytes it came from, and once the stream is
// malformed nothing more may come out. Nothing may crash or read out of bounds.

#include "socket/SocketFraming.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using hid::socketpanel::Frame;
using hid::socketpanel::FrameDecoder;

namespace {

// Takes out every frame that is whole; true while the stream is not malformed.
bool Drain(FrameDecoder& decoder, std::vector<Frame>& frames) {
  while (std::optional<Frame> frame = decoder.next()) frames.push_back(std::move(*frame));
  if (decoder.malformed() && decoder.next()) std::abort();
  return !decoder.malformed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FrameDecoder whole;
  whole.append(data, size);
  std::vector<Frame> frames;
  Drain(whole, frames);

  // Every frame is well-formed and encodes back to the stream's bytes, in order.
  std::vector<std::uint8_t> encoded;
  for (const Frame& frame : frames) {
    const std::vector<std::uint8_t> bytes =
        hid::socketpanel::encodeFrame(frame.kind, frame.payload.data(), frame.payload.size());
    if (bytes.empty()) std::abort();
    encoded.insert(encoded.end(), bytes.begin(), bytes.end());
  }
  if (encoded.size() > size || !std::equal(encoded.begin(), encoded.end(), data)) std::abort();
  if (!whole.malformed() && encoded.size() + whole.pendingBytes() != size) std::abort();

  // Cut where the bytes say (each byte's low bits give the next piece's length), the decoder hands
  // out the same frames.
  FrameDecoder pieces;
  std::vector<Frame> again;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = std::min<std::size_t>(1 + data[at] % 13, size - at);
    pieces.append(data + at, piece);
    at += piece;
    if (!Drain(pieces, again)) break;
  }
  if (again.size() != frames.size() || pieces.malformed() != whole.malformed()) std::abort();
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (again[i].kind != frames[i].kind || again[i].payload != frames[i].payload) std::abort();
  return 0;
}
