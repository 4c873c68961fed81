/*
 * Converts screen priorities between the backend's enum and the socket protocol's by plain casts,
 * so both enums must number their priorities alike, and checks a screen's settings by encoding
 * them and decoding the result.
 */
#include "core/ScreenSettings.h"

#include "socket/SocketFraming.h"

namespace core {

namespace wire = hid::socketpanel;

const char* screenPriorityName(hid::ScreenPriority priority) {
  return wire::screenPriorityName(static_cast<wire::ScreenPriority>(priority));
}

std::optional<hid::ScreenPriority> parseScreenPriority(const std::string& name) {
  const std::optional<wire::ScreenPriority> priority = wire::parseScreenPriority(name);
  if (!priority) return std::nullopt;
  return static_cast<hid::ScreenPriority>(*priority);
}

const char* screenPriorityChoices() {
  // Spelled out by hand: a change to the priorities or their names must be made here too.
  return "background, info, foreground or alert";
}

std::string screenSettingsProblem(const hid::ScreenSettings& settings) {
  // Comes before the round trip because every failure there is reported as a bad name.
  if (settings.priority > hid::ScreenPriority::Alert)
    return "a screen's priority is " + std::string(screenPriorityChoices());
  // The panel takes what its own decoder takes: the settings as they would go on the wire.
  const std::vector<std::uint8_t> bytes = wire::encodeScreen(
      {static_cast<wire::ScreenPriority>(settings.priority), settings.alertMs, settings.name});
  wire::FrameDecoder decoder;
  decoder.append(bytes.data(), bytes.size());
  const std::optional<wire::Frame> frame = decoder.next();
  if (!frame || !wire::decodeScreen(*frame)) return "a screen's name is UTF-8 text";
  return {};
}

}  // namespace core
