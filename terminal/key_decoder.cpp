#include "terminal/key_decoder.h"

#include <array>
#include <cstdlib>

#include "common/code_page_437.h"

namespace terminal {

namespace keyCode = host::keyCode;

namespace {

// Unicode code points of the PC character set as the screen draws it: glyphs for the control
// codes (00h shows as a blank) and 7Fh, then the code page's upper half.
constexpr std::array<char32_t, 256> codePoints = [] {
  constexpr std::array<char32_t, 128> lowerHalf = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
      0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
      0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
      0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
      0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
      0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
      0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
      0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
      0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
      0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
  };
  std::array<char32_t, 256> all{};
  for (std::size_t i = 0; i < 128; ++i) {
    all[i] = lowerHalf[i];
    all[128 + i] = vox::codePage437UpperHalf[i];
  }
  return all;
}();

// Scan codes of the US keyboard for the 7-bit characters: the key that gives the character,
// with Shift or Ctrl where it needs them.
constexpr std::uint8_t scanCodeOf(std::uint8_t c) {
  constexpr const char* rows[] = {"`1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,./"};
  constexpr const char* shifted[] = {"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"", "ZXCVBNM<>?"};
  constexpr std::uint8_t firstScan[] = {0x29, 0x10, 0x1E, 0x2C};
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; rows[row][k] != '\0'; ++k) {
      if (c == static_cast<std::uint8_t>(rows[row][k]) || c == static_cast<std::uint8_t>(shifted[row][k])) {
        // The top row's grave accent key sits apart (29h); its digits start at 02h.
        if (row == 0) return static_cast<std::uint8_t>(k == 0 ? 0x29 : 0x01 + k);
        return static_cast<std::uint8_t>(firstScan[row] + k);
      }
    }
  }
  if (c == '\\' || c == '|') return 0x2B;
  if (c == ' ') return 0x39;
  return 0;
}

// Ctrl with a letter gives 01h to 1Ah on that letter's key; a few more come from Ctrl with
// punctuation keys.
std::uint8_t scanCodeOfControl(std::uint8_t c) {
  if (c >= 0x01 && c <= 0x1A) return scanCodeOf(static_cast<std::uint8_t>('a' + c - 1));
  switch (c) {
    case 0x1B: return 0x01;  // Esc
    case 0x1C: return 0x2B;  // Ctrl-backslash
    case 0x1D: return 0x1B;  // Ctrl-]
    case 0x1E: return 0x07;  // Ctrl-6
    case 0x1F: return 0x0C;  // Ctrl--
    default: return 0;
  }
}

std::uint16_t join(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>((scan << 8) | character);
}

// Keypad keys in the terminal's application mode ("ESC O p" to "ESC O y" and the operators),
// as the keypad gives them with Num Lock on.
std::uint16_t keypadKey(std::uint8_t final) {
  switch (final) {
    case 'p': return 0x5230;
    case 'q': return 0x4F31;
    case 'r': return 0x5032;
    case 's': return 0x5133;
    case 't': return 0x4B34;
    case 'u': return 0x4C35;
    case 'v': return 0x4D36;
    case 'w': return 0x4737;
    case 'x': return 0x4838;
    case 'y': return 0x4939;
    case 'n': return 0x532E;
    case 'j': return 0x372A;
    case 'k': return 0x4E2B;
    case 'm': return 0x4A2D;
    case 'o': return 0x352F;
    case 'M': return keyCode::enter;
    default: return 0;
  }
}

// Keys named by a letter after CSI or SS3; `ctrl` when the xterm modifier has Ctrl in it.
std::uint16_t letterKey(std::uint8_t final, bool ctrl) {
  switch (final) {
    case 'A': return keyCode::up;
    case 'B': return keyCode::down;
    case 'C': return ctrl ? keyCode::ctrlRight : keyCode::right;
    case 'D': return ctrl ? keyCode::ctrlLeft : keyCode::left;
    case 'H': return ctrl ? keyCode::ctrlHome : keyCode::home;
    case 'F': return ctrl ? keyCode::ctrlEnd : keyCode::end;
    case 'Z': return keyCode::shiftTab;
    case 'P': return keyCode::function(1);
    case 'Q': return keyCode::function(2);
    case 'R': return keyCode::function(3);
    case 'S': return keyCode::function(4);
    default: return 0;
  }
}

// Keys named by a number before "~" (or "^", which rxvt sends for Ctrl with them).
std::uint16_t numberedKey(int number, bool ctrl) {
  switch (number) {
    case 1:
    case 7: return ctrl ? keyCode::ctrlHome : keyCode::home;
    case 4:
    case 8: return ctrl ? keyCode::ctrlEnd : keyCode::end;
    case 2: return keyCode::insert;
    case 3: return keyCode::del;
    case 5: return ctrl ? keyCode::ctrlPageUp : keyCode::pageUp;
    case 6: return ctrl ? keyCode::ctrlPageDown : keyCode::pageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return keyCode::function(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return keyCode::function(number - 11);
    case 23: return keyCode::function(11);
    case 24: return keyCode::function(12);
    default: return 0;
  }
}

// Alt with a printable key, as the PC keyboard gives it: the key's scan code with character
// byte 00h; the top row's digits, minus and equals have codes of their own (78h to 83h), and
// Alt with Space is Space.
std::uint16_t altKeyCode(std::uint8_t c) {
  if (c == ' ') return keyCode::space;
  std::uint8_t scan = scanCodeOf(c);
  if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<std::uint8_t>(scan + 0x76);
  return join(scan, 0);
}

bool printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

void emit(std::vector<std::uint16_t>& keys, std::uint16_t code) {
  if (code != 0) keys.push_back(code);
}

}  // namespace

std::uint16_t keyCodeForCharacter(std::uint8_t c) {
  switch (c) {
    case 0x00: return 0x0300;  // Ctrl-2
    case 0x08:
    case 0x7F: return keyCode::backspace;
    case 0x09: return keyCode::tab;
    case 0x0A:
    case 0x0D: return keyCode::enter;
    case 0x1B: return keyCode::escape;
    default: break;
  }
  if (c < 0x20) {
    std::uint8_t scan = scanCodeOfControl(c);
    return scan == 0 ? 0 : join(scan, c);
  }
  if (c < 0x7F) return join(scanCodeOf(c), c);
  return 0;
}

char32_t codePointForByte(std::uint8_t byte) { return codePoints[byte]; }

bool byteForCodePoint(char32_t codePoint, std::uint8_t& byte) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (codePoints[b] == codePoint) {
      byte = static_cast<std::uint8_t>(b);
      return true;
    }
  }
  return false;
}

std::string utf8ForByte(std::uint8_t byte) {
  char32_t c = codePoints[byte];
  std::string text;
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return text;
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<std::uint16_t>& keys) {
  if (byte == 0x1B) {
    state_ = State::Escape;
  } else if (byte < 0x80) {
    emit(keys, keyCodeForCharacter(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::Utf8;
    utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    codePoint_ = byte & (0x3F >> utf8Left_);
  }
  // Other bytes of 80h and more are no start of a character: dropped.
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<std::uint16_t>& keys) {
  switch (state_) {
    case State::Ground: ground(byte, keys); return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        parameters_.clear();
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (printable(byte)) {
        // A terminal sends Alt with a key as ESC and the key together.
        keys.push_back(altKeyCode(byte));
        state_ = State::Ground;
      } else {
        // No sequence: the Esc key, then the byte on its own.
        keys.push_back(keyCode::escape);
        state_ = State::Ground;
        ground(byte, keys);
      }
      return;
    case State::Csi:
      if (byte == '[' && parameters_.empty()) {
        state_ = State::LinuxFunctionKey;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < 16) parameters_.push_back(static_cast<char>(byte));
      } else {
        finishCsi(byte, keys);
        state_ = State::Ground;
      }
      return;
    case State::LinuxFunctionKey:  // the Linux console's F1 to F5: ESC [ [ A to E
      if (byte >= 'A' && byte <= 'E') keys.push_back(keyCode::function(byte - 'A' + 1));
      state_ = State::Ground;
      return;
    case State::Ss3: {
      std::uint16_t code = letterKey(byte, false);
      emit(keys, code != 0 ? code : keypadKey(byte));
      state_ = State::Ground;
      return;
    }
    case State::Utf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::Ground;
        feed(byte, keys);
        return;
      }
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--utf8Left_ == 0) {
        state_ = State::Ground;
        std::uint8_t pcByte = 0;
        if (byteForCodePoint(codePoint_, pcByte)) keys.push_back(pcByte);
      }
      return;
  }
}

void KeyDecoder::finishCsi(std::uint8_t final, std::vector<std::uint16_t>& keys) {
  int number = 1;
  int modifier = 1;
  if (!parameters_.empty()) {
    char* rest = nullptr;
    number = static_cast<int>(std::strtol(parameters_.c_str(), &rest, 10));
    if (*rest == ';') modifier = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
  }
  bool ctrl = modifier >= 2 && ((modifier - 1) & 4) != 0;
  if (final == '~') {
    emit(keys, numberedKey(number, ctrl));
  } else if (final == '^') {
    emit(keys, numberedKey(number, true));
  } else {
    emit(keys, letterKey(final, ctrl));
  }
}

void KeyDecoder::flushPending(std::vector<std::uint16_t>& keys) {
  switch (state_) {
    case State::Escape: keys.push_back(keyCode::escape); break;
    // ESC O and ESC [ with nothing after them were Alt+O and Alt+[.
    case State::Ss3: keys.push_back(altKeyCode('O')); break;
    case State::Csi:
      if (parameters_.empty()) keys.push_back(altKeyCode('['));
      break;
    default: break;
  }
  state_ = State::Ground;
}

}  // namespace terminal
