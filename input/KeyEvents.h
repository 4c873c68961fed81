#pragma once

#include "input/RcKeymap.h"

#include "protocol/PressTracker.h"

#include <optional>

namespace remote {

// What a remote event does to the remote's input device.
struct KeyEvent {
  enum class Kind {
    Press,    // a new press: the scancode is reported and its key (if mapped) goes down
    Repeat,   // the held key's code again: the scancode is reported, the key stays down
    Release,  // the key (if mapped) goes up
  };
  Kind kind;
  Scancode scancode;
  std::optional<KeyCode> key;  // none for a code that the key map does not map

  bool operator==(const KeyEvent&) const = default;
};

// The input device's event for a press, hold or release of the remote's keys (which the panel
// core's press tracker makes of the codes the panel reports): the code's scancode (RC5 address
// * 256 + command) and the key that the map gives it.
KeyEvent keyEventFor(const protocol::PressEvent& event, const RcKeymap& map);

}  // namespace remote
