#pragma once

// Test support: pictures in the glass's layout, and what a panel model's glass and LEDs show.

#include "emulator/VirtualPanel.h"
#include "protocol/PageFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace testsupport {

// A picture with a pixel lit at each of the points, everything else unlit.
inline protocol::PageFrame Picture(std::initializer_list<std::pair<int, int>> points) {
  std::array<std::uint8_t, protocol::kRowBitsBytes> rows{};
  for (const auto& [x, y] : points)
    rows[static_cast<std::size_t>(y * 16 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return protocol::pageFrameFromRowBits(rows);
}

// Whether the model's glass shows exactly the picture.
inline ::testing::AssertionResult Shows(const emulator::VirtualPanel& model,
                                        const protocol::PageFrame& picture) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool lit = (picture[static_cast<std::size_t>((y / 8) * 128 + x)] >> (y % 8) & 1) != 0;
      if (model.isLit(x, y) != lit)
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << " is " << (lit ? "unlit" : "lit");
    }
  return ::testing::AssertionSuccess();
}

// The model's lit LEDs, by number (1 to 5).
inline std::vector<int> LitLeds(const emulator::VirtualPanel& model) {
  std::vector<int> lit;
  for (int led = 1; led <= 5; ++led)
    if (model.isLedLit(led)) lit.push_back(led);
  return lit;
}

}  // namespace testsupport
