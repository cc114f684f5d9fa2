// BIOS key codes, as int 16h hands them to the program: the scan code in the high byte and
// the character in the low byte (00h for an extended key, told apart by its scan code).
#pragma once

#include <cstdint>

namespace host {

namespace keyCode {
constexpr std::uint16_t escape = 0x011B;
constexpr std::uint16_t backspace = 0x0E08;
constexpr std::uint16_t tab = 0x0F09;
constexpr std::uint16_t shiftTab = 0x0F00;
constexpr std::uint16_t enter = 0x1C0D;
constexpr std::uint16_t space = 0x3920;
constexpr std::uint16_t home = 0x4700;
constexpr std::uint16_t up = 0x4800;
constexpr std::uint16_t pageUp = 0x4900;
constexpr std::uint16_t left = 0x4B00;
constexpr std::uint16_t right = 0x4D00;
constexpr std::uint16_t end = 0x4F00;
constexpr std::uint16_t down = 0x5000;
constexpr std::uint16_t pageDown = 0x5100;
constexpr std::uint16_t insert = 0x5200;
constexpr std::uint16_t del = 0x5300;
constexpr std::uint16_t ctrlLeft = 0x7300;
constexpr std::uint16_t ctrlRight = 0x7400;
constexpr std::uint16_t ctrlEnd = 0x7500;
constexpr std::uint16_t ctrlPageDown = 0x7600;
constexpr std::uint16_t ctrlHome = 0x7700;
constexpr std::uint16_t ctrlPageUp = 0x8400;
// F1 to F12.
constexpr std::uint16_t function(int n) {
  return static_cast<std::uint16_t>(n <= 10 ? (0x3A + n) << 8 : (0x85 + n - 11) << 8);
}

// The two halves of a key code.
constexpr std::uint8_t character(std::uint16_t code) { return static_cast<std::uint8_t>(code & 0xFF); }
constexpr std::uint8_t scanCode(std::uint16_t code) { return static_cast<std::uint8_t>(code >> 8); }
// The character byte of an extended key.
constexpr std::uint8_t extended = 0x00;
}  // namespace keyCode

}  // namespace host
