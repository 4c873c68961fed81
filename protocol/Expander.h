#pragma once

#include "protocol/Ks0108.h"

#include <array>
#include <cstdint>

// The I2C port expander behind the panel's special-mode interface: five LEDs (lit while their bit
// is 0) and the chip selects of the two column controllers (bits 4 and 5, protocol/Ks0108.h).
// Constants and pure functions on the byte of its outputs: no I/O, usable from any thread.
namespace protocol {

// The expander's bus address byte for a write (7-bit address 0x38).
inline constexpr std::uint8_t kExpanderAddressByte = 0x70;

// LEDs 1 to 5, in order.
inline constexpr std::array<std::uint8_t, 5> kLedBits = {0x01, 0x02, 0x04, 0x08, 0x80};
inline constexpr std::uint8_t kAllLeds = 0x8F;
// What the driver takes the outputs to be when it starts: LEDs dark, no controller selected.
inline constexpr std::uint8_t kExpanderAtCreation = 0xCF;

// The outputs with the LED bits of Mask cleared (SwitchOn: LEDs lit) or set (LEDs dark). Bits of
// Mask outside kAllLeds are ignored: the chip selects and bit 6 stay as they are.
constexpr std::uint8_t withLedBits(std::uint8_t outputs, std::uint8_t mask, bool switchOn) {
  const std::uint8_t leds = mask & kAllLeds;
  return switchOn ? static_cast<std::uint8_t>(outputs & ~leds)
                  : static_cast<std::uint8_t>(outputs | leds);
}

}  // namespace protocol
