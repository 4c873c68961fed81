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
//
// The welcome's payload is the panel's protocol version. A panel of version kScreenMessagesVersion
// or later also understands the screen messages: a program may tell it its screen's priority and
// name (Screen), mark where each picture ends (FrameEnd) and ask to be shown now (ShowNow); the
// panel tells the program when its screen is shown or hidden (Visibility), right after the
// welcome and at every change. A program sends them only to a panel that welcomed it with such a
// version, and a panel takes a program that never sends them as an `info` screen.
namespace hid::socketpanel {

enum class FrameKind : std::uint8_t {
  Report = 'R',
  Welcome = 'W',
  Refusal = 'N',
  Screen = 'S',      // program -> panel: priority, alert duration, name
  FrameEnd = 'E',    // program -> panel: the reports since the last mark make one picture
  ShowNow = 'F',     // program -> panel: show my screen now
  Visibility = 'V',  // panel -> program: 1 the program's screen is shown, 0 hidden
  Hello = 'H',       // program -> panel: what it comes for (Purpose)
  Listing = 'L',     // panel -> program that only asks: one of the panel's screens
  KeptLeds = 'K',    // panel -> program that only asks: the LEDs its host keeps for itself
};

// What a program comes for, the payload of its hello.
enum class Purpose : std::uint8_t {
  Use = 'U',
  Ask = 'A',
};

inline constexpr std::size_t kHeaderLength = 2;
inline constexpr std::size_t kMaxPayload = 64;
// The version this build's panels welcome with: a hello first (version 2) and the screen messages.
inline constexpr std::uint8_t kProtocolVersion = 2;
// The first version whose panel understands Screen, FrameEnd, ShowNow and sends Visibility.
inline constexpr std::uint8_t kScreenMessagesVersion = 2;

// A screen's priority, lowest first, as LCDproc names them.
enum class ScreenPriority : std::uint8_t {
  Background = 0,
  Info = 1,
  Foreground = 2,
  Alert = 3,
};
// "background", "info", "foreground", "alert".
const char* screenPriorityName(ScreenPriority priority);
// The priority a name gives (as screenPriorityName() writes it, any case); nullopt for another.
std::optional<ScreenPriority> parseScreenPriority(const std::string& name);

// The longest screen name a Screen frame carries, in bytes of UTF-8.
inline constexpr std::size_t kMaxScreenName = 59;

// What a Screen frame says.
struct ScreenRequest {
  ScreenPriority priority = ScreenPriority::Info;
  std::uint32_t durationMs = 0;  // how long an alert lasts; 0: the panel's default
  std::string name;              // empty: the panel names the screen after the process
  bool operator==(const ScreenRequest&) const = default;
};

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
std::vector<std::uint8_t> encodeWelcome(std::uint8_t version = kProtocolVersion);
// The version a welcome frame gives; nullopt for another frame or a welcome without one byte.
std::optional<std::uint8_t> decodeWelcome(const Frame& frame);

// A Screen frame. A name longer than kMaxScreenName bytes is cut at a character boundary.
std::vector<std::uint8_t> encodeScreen(const ScreenRequest& request);
// What a Screen frame asks; nullopt when it is another frame or malformed (shorter than 5 bytes,
// a priority beyond Alert, or a name that is not UTF-8).
std::optional<ScreenRequest> decodeScreen(const Frame& frame);
std::vector<std::uint8_t> encodeFrameEnd();
std::vector<std::uint8_t> encodeShowNow();
// True for a FrameEnd or ShowNow frame of the given kind whose payload is the one byte 0.
bool isMark(const Frame& frame, FrameKind kind);
std::vector<std::uint8_t> encodeVisibility(bool shown);
// Whether a Visibility frame says shown; nullopt for another frame or a payload other than 0 or 1.
std::optional<bool> decodeVisibility(const Frame& frame);
std::vector<std::uint8_t> encodeHello(Purpose purpose);
// The purpose a hello frame's payload names; nullopt for any other payload.
std::optional<Purpose> helloPurpose(const Frame& frame);

// One screen of a panel of many programs, as a Listing frame tells a program that only asks (a
// listing): after its welcome, the panel sends one such frame per screen, then closes. Payload:
// pid and uid (4 bytes each, little-endian), priority, shown (0 or 1), then the program's name, a
// 0 byte and the screen's name (UTF-8, cut to fit).
struct ListedScreen {
  std::uint32_t pid = 0;
  std::uint32_t uid = 0;
  ScreenPriority priority = ScreenPriority::Info;
  bool shown = false;
  std::string program;
  std::string name;
  bool operator==(const ListedScreen&) const = default;
};
std::vector<std::uint8_t> encodeListing(const ListedScreen& screen);
// What a Listing frame tells; nullopt for another frame or a malformed one.
std::optional<ListedScreen> decodeListing(const Frame& frame);

// The LEDs the panel's host keeps for itself whatever screen is shown (the panel service's LED
// rules), told after the Listing frames where there are any: one byte, bit n for LED n + 1.
std::vector<std::uint8_t> encodeKeptLeds(unsigned leds);
// The LEDs a KeptLeds frame tells; nullopt for another frame or a malformed one.
std::optional<unsigned> decodeKeptLeds(const Frame& frame);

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
