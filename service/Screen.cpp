#include "service/Screen.h"

namespace service {

void Screen::takeReport(std::span<const std::uint8_t> report, Clock::time_point now) {
  // A program that marks nothing: reports after a pause begin a new picture; the model before
  // them is whole.
  if (!FMarksFrames && FUnsettled && now - FLastReport >= kPause) takePicture();
  if (!FUnsettled) FFirstUnsettled = now;
  FUnsettled = true;
  FLastReport = now;
  FModel.feed(report);
}

void Screen::takeFrameEnd() {
  FMarksFrames = true;
  takePicture();
}

bool Screen::settle(Clock::time_point now) {
  const std::optional<Clock::time_point> due = settleDeadline();
  if (!due || now < *due) return false;
  const Picture before = FPicture;
  takePicture();
  return FPicture != before;
}

std::optional<Screen::Clock::time_point> Screen::settleDeadline() const {
  if (FMarksFrames || !FUnsettled) return std::nullopt;
  return std::min(FLastReport + kPause, FFirstUnsettled + kLongestPicture);
}

void Screen::takePicture() {
  FPicture.glass = FModel.glass();
  FPicture.leds = FModel.litLeds();
  ++FPictureCount;
  FUnsettled = false;
}

}  // namespace service
