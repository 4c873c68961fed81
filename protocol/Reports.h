#pragma once

#include "protocol/Expander.h"
#include "protocol/Ks0108.h"
#include "protocol/PanelIds.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

// The output reports of the panel's special-mode interface and their encoding. Each report is
// kReportLength bytes, byte 0 its ID. Constants and pure functions: no I/O, usable from any
// thread.
namespace protocol {

using Report = std::array<std::uint8_t, kReportLength>;

// Report IDs.
inline constexpr std::uint8_t kReportIicMode = 0x01;   // byte 1: 0x01 on, 0x00 off
inline constexpr std::uint8_t kReportIicWrite = 0x02;  // byte 1: flags and count, bytes 2..7
inline constexpr std::uint8_t kReportLcdMode = 0x04;   // byte 1: 0x01 on, 0x00 off
inline constexpr std::uint8_t kReportLcdWrite = 0x05;  // byte 1: flags and count, bytes 2..7
inline constexpr std::uint8_t kReportRc5 = 0x0C;       // out: the RC5 switch; in: a received code

inline constexpr std::uint8_t kModeOff = 0x00;
inline constexpr std::uint8_t kModeOn = 0x01;

// Byte 1 of a write report: the count of bytes in bytes 2..7 in its low three bits, and flags.
inline constexpr std::uint8_t kIicStart = 0x80;  // I2C: start condition before the first byte
inline constexpr std::uint8_t kIicStop = 0x40;   // I2C: stop condition after the last byte
inline constexpr std::uint8_t kLcdData = 0x80;   // LCD: data bytes, not instructions
inline constexpr std::uint8_t kByteCountMask = 0x07;
inline constexpr std::size_t kMaxWriteBytes = 6;

// Switches the I2C function on or off.
constexpr Report iicModeReport(bool on) {
  return {kReportIicMode, on ? kModeOn : kModeOff, 0, 0, 0, 0, 0, 0};
}

// Switches the LCD function on or off.
constexpr Report lcdModeReport(bool on) {
  return {kReportLcdMode, on ? kModeOn : kModeOff, 0, 0, 0, 0, 0, 0};
}

// Switches the RC5 receiver on or off.
constexpr Report rc5ModeReport(bool on) {
  return {kReportRc5, on ? kModeOn : kModeOff, 0, 0, 0, 0, 0, 0};
}

// Sets the expander's outputs: one I2C transfer (start, address, byte, stop).
constexpr Report expanderWriteReport(std::uint8_t outputs) {
  return {kReportIicWrite, kIicStart | kIicStop | 2, kExpanderAddressByte, outputs, 0, 0, 0, 0};
}

// Writes 1..6 bytes to the selected column controllers: data bytes (Data) or instructions
// (protocol/Ks0108.h).
constexpr Report lcdWriteReport(bool data, std::span<const std::uint8_t> bytes) {
  assert(!bytes.empty() && bytes.size() <= kMaxWriteBytes);
  Report report = {kReportLcdWrite,
                   static_cast<std::uint8_t>((data ? kLcdData : 0) + bytes.size())};
  for (std::size_t i = 0; i < bytes.size(); ++i) report[2 + i] = bytes[i];
  return report;
}

// Sets the selected controllers' start line to 0, their Y address to Column (0..63) and their page
// to Page (0..7).
constexpr Report lcdAddressReport(int column, int page) {
  const std::array<std::uint8_t, 3> instructions = {setStartLine(0), setYAddress(column),
                                                    setPage(page)};
  return lcdWriteReport(false, instructions);
}

}  // namespace protocol
