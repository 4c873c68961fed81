#pragma once

#include "emulator/PanelModel.h"
#include "protocol/PageFrame.h"
#include "socket/SocketFraming.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace service {

// What one program's screen shows: its glass and lit LEDs, a whole picture.
struct Picture {
  protocol::PageFrame glass{};
  unsigned leds = 0;
  bool operator==(const Picture&) const = default;
};

// Who a screen's program is, for the log and for listings.
struct ScreenOwner {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string user;     // the user's name, or the uid in digits
  std::string program;  // the process's name (its comm)
};

// One program's screen in the panel service: a panel model fed with every report the program
// sends, whether or not the screen is shown, and of it the last whole picture, which is what the
// panel shows while the screen is shown. A program that marks where its frames end (FrameEnd)
// makes a whole picture at each mark; for one that marks nothing (the component), a picture is
// whole once its reports pause for kPause, or after kLongestPicture of reports without a pause
// (a program that never pauses is still seen). What the program switches in its reports (the
// receiver, the LCD, the modes) stays on its own model. A plain value, about two kilobytes,
// allocating nothing as it goes; one thread at a time.
class Screen {
 public:
  using Clock = std::chrono::steady_clock;
  using Priority = hid::socketpanel::ScreenPriority;
  // Longer than the gaps within one frame's transfer of a program on the component (a few
  // reports in a row, written back to back), far shorter than the time between its frames.
  static constexpr std::chrono::milliseconds kPause{20};
  static constexpr std::chrono::milliseconds kLongestPicture{200};

  explicit Screen(ScreenOwner owner) : FOwner(std::move(owner)) {}

  // One output report of the program, at Now.
  void takeReport(std::span<const std::uint8_t> report, Clock::time_point now);
  // The program marked the end of a picture: the model as it stands is whole.
  void takeFrameEnd();
  // For a program that marks nothing: makes the picture whole where its reports have paused (or
  // run too long) by Now. True when the picture changed.
  bool settle(Clock::time_point now);
  // When settle() has something to do; none while nothing waits.
  std::optional<Clock::time_point> settleDeadline() const;

  // The last whole picture, and a count of whole pictures taken so far.
  const Picture& picture() const { return FPicture; }
  std::uint64_t pictureCount() const { return FPictureCount; }
  const emulator::PanelModel& model() const { return FModel; }
  // Whether the program's own remote receiver is on (it gets keys only then, as from a panel).
  bool receiverOn() const { return FModel.isRc5ModeOn(); }
  bool marksFrames() const { return FMarksFrames; }

  const ScreenOwner& owner() const { return FOwner; }
  // What the program asked (Screen): priority, alert time and name.
  const hid::socketpanel::ScreenRequest& request() const { return FRequest; }
  void setRequest(const hid::socketpanel::ScreenRequest& request) { FRequest = request; }
  // The name to show: the asked one, else the program's.
  std::string name() const { return FRequest.name.empty() ? FOwner.program : FRequest.name; }

 private:
  void takePicture();

  ScreenOwner FOwner;
  hid::socketpanel::ScreenRequest FRequest;
  emulator::PanelModel FModel;
  Picture FPicture;
  std::uint64_t FPictureCount = 0;
  bool FMarksFrames = false;
  bool FUnsettled = false;  // reports taken since the last whole picture
  Clock::time_point FFirstUnsettled{};
  Clock::time_point FLastReport{};
};

}  // namespace service
