#pragma once

// Bench support: a picture that differs in every column byte from its neighbour Seed + 1, so
// that each change of picture rewrites the whole screen.

#include "protocol/PageFrame.h"

#include <cstddef>
#include <cstdint>

namespace bench {

inline protocol::PageFrame BusyPicture(int seed) {
  protocol::PageFrame frame;
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(((i * 37 + static_cast<std::size_t>(seed) * 101) | 1) ^
                                         (seed % 2 ? 0xFF : 0x00));
  return frame;
}

}  // namespace bench
