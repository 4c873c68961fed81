#pragma once

#include <cstdint>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The byte stream between a virtual panel offered on a local socket and the program that uses it.
//
// Every message is one frame: a kind byte, a length byte and that many payload bytes. A report
// frame carries one HID report, byte 0 the report ID: output reports go from the program to the
// panel, input reports from the panel to the program. The program speaks first: right after
// connecting it sends one hello frame that says what it comes for, to use the panel or only to ask
// whether it may (a listing). The panel answers with one welcome frame, or one refusal frame whose
// payload tells why, and then closes; a program that only asks is closed after the welcome too,
// and holds the panel at no time. A stranger (another user, or one outside the group of a shared
// panel) is refused without being heard.
// A frame of an unknown kind, with no payload, or with more than kMaxPayload bytes is malformed:
// the stream cannot be trusted after it, and the side that reads it ends the connection.
namespace hid::socketpanel {

enum class FrameKind : std::uint8_t {
  Report = 'R',
  Welcome = 'W',
  Refusal = 'N',
  Hello = 'H',
};

// What a program comes for, the payload of its hello.
enum class Purpose : std::uint8_t {
  Use = 'U',
  Ask = 'A',
};

inline constexpr std::size_t kHeaderLength = 2;
inline constexpr std::size_t kMaxPayload = 64;
inline constexpr std::uint8_t kProtocolVersion = 2;

struct Frame {
  FrameKind kind = FrameKind::Report;
  std::vector<std::uint8_t> payload;
};

// The frame's bytes; empty when the payload is empty or longer than kMaxPayload.
std::vector<std::uint8_t> encodeFrame(FrameKind kind, const std::uint8_t* payload,
                                      std::size_t length);
// The frame's bytes added at the end of Bytes (for several frames sent at once); false, adding
// nothing, when the payload is empty or longer than kMaxPayload.
bool appendFrame(std::vector<std::uint8_t>& bytes, FrameKind kind, const std::uint8_t* payload,
                 std::size_t length);
// A refusal frame; a reason longer than kMaxPayload is cut.
std::vector<std::uint8_t> encodeRefusal(const std::string& reason);
std::vector<std::uint8_t> encodeWelcome();
std::vector<std::uint8_t> encodeHello(Purpose purpose);
// The purpose a hello frame's payload names; nullopt for any other payload.
std::optional<Purpose> helloPurpose(const Frame& frame);

// Takes the bytes of a stream as they arrive, in pieces of any size, and hands out whole frames.
class FrameDecoder {
 public:
  void append(const std::uint8_t* bytes, std::size_t length);
  // The next whole frame, or nullopt when none is complete yet or the stream is malformed.
  std::optional<Frame> next();
  // True when next() needs no more bytes: a whole frame is there, or a malformed header.
  bool frameWaiting() const;
  // True once a malformed header has been seen; no frame is handed out after it.
  bool malformed() const { return FMalformed; }
  // Bytes received that belong to no whole frame yet (a frame cut short when the stream ends).
  std::size_t pendingBytes() const { return FBuffer.size() - FStart; }

 private:
  std::vector<std::uint8_t> FBuffer;
  std::size_t FStart = 0;
  bool FMalformed = false;
};

}  // namespace hid::socketpanel
