// Turns the bytes a terminal sends for keys into BIOS key codes (scan code high, character
// low), as a US keyboard gives them. Used by the terminal front end and by headless input
// alike.
//
// Bytes are decoded as they come: a printable byte, a control byte (Ctrl with a letter,
// Enter, Tab, Backspace), UTF-8 for the characters of the PC's character set, and the escape
// sequences of xterm-like terminals (CSI "ESC [", SS3 "ESC O") for cursor and function keys.
// A lone ESC is held until the next byte shows it is no sequence, or until the caller says
// that no byte came in time (flushPending): then it is the Esc key. ESC with a printable byte
// right behind it is Alt with that key (Alt+X is 2D00h, Alt+1 is 7800h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/key_codes.h"

namespace terminal {

// The key code of a 7-bit character as typed on a US keyboard (control bytes as Ctrl with
// the key that gives them), or 0 when no key gives it.
std::uint16_t keyCodeForCharacter(std::uint8_t character);

// The PC character set: the Unicode code point that shows a byte of it on a terminal (00h
// shows as a blank), and the byte for a code point (false when it has none).
char32_t codePointForByte(std::uint8_t byte);
bool byteForCodePoint(char32_t codePoint, std::uint8_t& byte);
// The UTF-8 text for a byte of the PC character set.
std::string utf8ForByte(std::uint8_t byte);

class KeyDecoder {
 public:
  // Decodes one more byte; finished keys are appended to `keys`.
  void feed(std::uint8_t byte, std::vector<std::uint16_t>& keys);
  // No byte came in time: a held ESC is the Esc key; an unfinished sequence is dropped.
  void flushPending(std::vector<std::uint16_t>& keys);
  // True while a byte is held waiting for what follows it.
  bool pending() const { return state_ != State::Ground; }

 private:
  enum class State { Ground, Escape, Csi, LinuxFunctionKey, Ss3, Utf8 };
  void finishCsi(std::uint8_t final, std::vector<std::uint16_t>& keys);
  void ground(std::uint8_t byte, std::vector<std::uint16_t>& keys);

  State state_ = State::Ground;
  std::string parameters_;
  char32_t codePoint_ = 0;
  int utf8Left_ = 0;
};

}  // namespace terminal
