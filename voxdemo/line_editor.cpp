/*
 * Edits one line of text in place at the cursor, drawing through BIOS video calls, until Enter or
 * Escape ends it. A Field built from the cursor's position and shape carries all state between
 * keys. Each key changes the buffer, the screen and that state together, and yields an Outcome
 * telling the loop whether to beep, put the cursor back, do nothing more or finish. The cursor
 * must stand where the field begins before the call.
 */
#include "voxdemo/line_editor.h"

#include <cstring>

#include "host/bios_video.h"
#include "host/key_codes.h"
#include "voxdemo/services.h"

namespace voxdemo {

namespace {

constexpr std::uint8_t lowestFill = 0x20;

// The character byte of a key code first; extended keys have 00h there and a scan code.
namespace keyChar {
constexpr std::uint8_t backspace = host::keyCode::character(host::keyCode::backspace);
constexpr std::uint8_t enter = host::keyCode::character(host::keyCode::enter);
constexpr std::uint8_t escape = host::keyCode::character(host::keyCode::escape);
constexpr std::uint8_t firstPrintable = 0x20;
constexpr std::uint8_t lastPrintable = 0x7E;
}  // namespace keyChar

namespace extendedKey {
constexpr std::uint8_t home = host::keyCode::scanCode(host::keyCode::home);
constexpr std::uint8_t left = host::keyCode::scanCode(host::keyCode::left);
constexpr std::uint8_t right = host::keyCode::scanCode(host::keyCode::right);
constexpr std::uint8_t end = host::keyCode::scanCode(host::keyCode::end);
constexpr std::uint8_t insert = host::keyCode::scanCode(host::keyCode::insert);
constexpr std::uint8_t del = host::keyCode::scanCode(host::keyCode::del);
constexpr std::uint8_t ctrlEnd = host::keyCode::scanCode(host::keyCode::ctrlEnd);
}  // namespace extendedKey

// The state of one call.
struct Field {
  // Between keys, index <= length <= cells holds, and the buffer's bytes from length to its end
  // are zero, so the text stays terminated without an explicit store.
  char* buffer;
  std::uint8_t page;
  std::uint8_t row;
  std::uint8_t startColumn;
  host::CursorShape savedShape;
  bool insertMode = false;
  char fill;
  int cells;   // L - 1
  int length;  // n
  int index;   // i
};

host::BiosRegisters videoCall(std::uint8_t function, std::uint8_t page) {
  host::BiosRegisters r;
  r.setAh(function);
  r.setBh(page);
  return r;
}

// The BIOS call repeats the character from the cursor on without moving the cursor, so text can be
// written over the fill straight afterwards.
void writeFill(const Field& f, int count) {
  auto r = videoCall(host::videoFunction::writeCharacters, f.page);
  r.setAl(static_cast<std::uint8_t>(f.fill));
  r.cx = static_cast<std::uint16_t>(count);
  host::videoInterrupt(r);
}

void setShape(host::CursorShape shape) {
  auto r = videoCall(host::videoFunction::setCursorShape, 0);
  r.setCh(shape.start);
  r.setCl(shape.end);
  host::videoInterrupt(r);
}

void placeCursor(const Field& f) {
  auto column = static_cast<std::uint8_t>(f.startColumn + f.index);
  setCursor(host::BiosRegisters::join(f.row, column), f.page);
}

void refuse() { beep(errorBeep); }

Field enterField(char* buffer, std::uint16_t fieldWord) {
  auto state = videoCall(host::videoFunction::videoState, 0);
  host::videoInterrupt(state);
  auto cursor = videoCall(host::videoFunction::readCursor, state.bh());
  host::videoInterrupt(cursor);

  // For example, 5F08h gives L = 8 and fill '_': seven cells are drawn and the eighth byte is kept
  // for the terminating zero. Fill codes below 20h become a space.
  int fieldLength = fieldWord & 0xFF;
  auto fill = static_cast<std::uint8_t>(fieldWord >> 8);
  Field f{buffer,
          state.bh(),
          cursor.dh(),
          cursor.dl(),
          host::CursorShape{cursor.ch(), cursor.cl()},
          false,
          static_cast<char>(fill >= lowestFill ? fill : ' '),
          fieldLength > 0 ? fieldLength - 1 : 0,
          0,
          0};

  writeFill(f, f.cells);
  // A text longer than the field would not fit the buffer's L bytes: only L - 1 are kept.
  f.length = static_cast<int>(strnlen(buffer, static_cast<std::size_t>(f.cells)));
  // With L = 8 and "abc", bytes 3 to 7 are cleared, which later appends rely on for their
  // terminator.
  std::memset(buffer + f.length, 0, static_cast<std::size_t>(fieldLength - f.length));
  teletypeString(buffer, f.page);
  placeCursor(f);
  return f;
}

// Printing leaves the cursor after the text, so callers report Moved to have it put back at index.
void showFromCursor(const Field& f) { teletypeString(f.buffer + f.index, f.page); }

bool typeCharacter(Field& f, char character) {
  if (f.insertMode) {
    if (f.length >= f.cells) return false;
    // The count takes in the terminating zero: in "abc" at index 1, the three bytes "bc" and zero
    // move up.
    std::memmove(f.buffer + f.index + 1, f.buffer + f.index,
                 static_cast<std::size_t>(f.length - f.index + 1));
    ++f.length;
  } else {
    if (f.index >= f.cells) return false;
    // Overwriting lengthens the text only at its end; elsewhere it replaces a character.
    if (f.index == f.length) ++f.length;
  }
  f.buffer[f.index] = character;
  showFromCursor(f);
  ++f.index;
  return true;
}

bool deleteAtCursor(Field& f) {
  if (f.index == f.length) return false;
  std::memmove(f.buffer + f.index, f.buffer + f.index + 1, static_cast<std::size_t>(f.length - f.index));
  --f.length;
  showFromCursor(f);
  // The text is now one shorter, so its old last cell is covered with fill.
  host::teletypeOutput(static_cast<std::uint8_t>(f.fill), f.page);
  return true;
}

bool backspace(Field& f) {
  if (f.index == 0) return false;
  --f.index;
  // The tail is reprinted from the cursor, so the cursor must step back first. Now index < length,
  // and the delete cannot refuse.
  placeCursor(f);
  return deleteAtCursor(f);
}

bool deleteToEnd(Field& f) {
  if (f.index == f.length) return false;
  std::memset(f.buffer + f.index, 0, static_cast<std::size_t>(f.length - f.index));
  writeFill(f, f.length - f.index);
  f.length = f.index;
  return true;
}

void toggleInsert(Field& f) {
  f.insertMode = !f.insertMode;
  // Starting from the saved shape keeps repeated toggles from adding up; a start line of 6 becomes
  // 3, a taller cursor.
  host::CursorShape shape = f.savedShape;
  if (f.insertMode) shape.start = static_cast<std::uint8_t>(shape.start >> 1);
  setShape(shape);
}

enum class Outcome { Refused, Moved, Stayed, Accepted, Cancelled };

Outcome extended(Field& f, std::uint8_t scanCode) {
  switch (scanCode) {
    case extendedKey::home: f.index = 0; return Outcome::Moved;
    case extendedKey::end: f.index = f.length; return Outcome::Moved;
    case extendedKey::left:
      if (f.index == 0) return Outcome::Refused;
      --f.index;
      return Outcome::Moved;
    case extendedKey::right:
      if (f.index == f.length) return Outcome::Refused;
      ++f.index;
      return Outcome::Moved;
    case extendedKey::insert: toggleInsert(f); return Outcome::Stayed;
    case extendedKey::del: return deleteAtCursor(f) ? Outcome::Moved : Outcome::Refused;
    case extendedKey::ctrlEnd: return deleteToEnd(f) ? Outcome::Stayed : Outcome::Refused;
    default: return Outcome::Refused;
  }
}

Outcome handleKey(Field& f, std::uint16_t key) {
  std::uint8_t character = host::keyCode::character(key);
  if (character >= keyChar::firstPrintable && character <= keyChar::lastPrintable) {
    return typeCharacter(f, static_cast<char>(character)) ? Outcome::Moved : Outcome::Refused;
  }
  switch (character) {
    case keyChar::backspace: return backspace(f) ? Outcome::Moved : Outcome::Refused;
    case keyChar::enter: return Outcome::Accepted;
    case keyChar::escape: return Outcome::Cancelled;
    case host::keyCode::extended: return extended(f, host::keyCode::scanCode(key));
    default: return Outcome::Refused;
  }
}

}  // namespace

// Returns 1 for Enter and 0 for Escape, restoring the cursor shape either way. Escape does not
// undo edits: a caller needing the old text must keep a copy.
std::uint16_t editLine(char* buffer, std::uint16_t fieldWord) {
  Field f = enterField(buffer, fieldWord);
  for (;;) {
    switch (handleKey(f, readKey())) {
      case Outcome::Refused: refuse(); break;
      case Outcome::Moved: placeCursor(f); break;
      case Outcome::Stayed: break;
      case Outcome::Accepted: setShape(f.savedShape); return 1;
      case Outcome::Cancelled: setShape(f.savedShape); return 0;
    }
  }
}

}  // namespace voxdemo
