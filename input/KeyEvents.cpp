/*
 * Translates one press, hold or release into a scancode and the key mapped to it. A code outside
 * the map still yields an event, without a key, so that its scancode can be reported.
 */
#include "input/KeyEvents.h"

namespace remote {

KeyEvent keyEventFor(const protocol::PressEvent& event, const RcKeymap& map) {
  const Scancode scancode = rc5Scancode(event.code.address, event.code.command);
  const auto mapped = map.find(scancode);
  const std::optional<KeyCode> key =
      mapped == map.end() ? std::nullopt : std::optional<KeyCode>(mapped->second);
  switch (event.kind) {
    case protocol::PressKind::Press:
      return {KeyEvent::Kind::Press, scancode, key};
    case protocol::PressKind::Hold:
      return {KeyEvent::Kind::Repeat, scancode, key};
    case protocol::PressKind::Release:
      break;
  }
  return {KeyEvent::Kind::Release, scancode, key};
}

}  // namespace remote
