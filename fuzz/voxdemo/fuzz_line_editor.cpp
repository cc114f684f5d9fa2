// The line editor under random keys, on random initial texts, field words, field places,
// display pages, cursor shapes and screens. Beside it runs the editor's table of keys as a
// model; after every key the editor must agree with it:
//   - the text (and the zeros behind it up to L - 1) is the model's, its length within the
//     field; the cursor is on the field row at start + i with i within the text;
//   - the field's cells show the text and then the fill; no other cell of any page changes,
//     nor any attribute;
//   - the cursor shape is the saved one, with its start halved in insert mode;
//   - a key beeps exactly when the table refuses it;
//   - the edit ends on Enter (1) or Esc (0) and on no other key, with the shape of entry.
// After an edit ends the next keys go to a new edit of the same text, as askFileName does.
// The buffer is exactly L bytes long, so a write past it is caught.
//
// Input: L, fill, row, column, page, shape start, shape end, text length, the initial text,
// then one byte per key (mapped onto the editor's keys and some it refuses).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/finding.h"
#include "host/bios_keyboard.h"
#include "host/bios_registers.h"
#include "host/bios_video.h"
#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/power_on.h"
#include "host/speaker.h"
#include "voxdemo/line_editor.h"

namespace {

namespace key = host::keyCode;

using fuzzing::check;
using fuzzing::fail;

// The editor's table of keys.
struct Model {
  std::string text;
  int cells = 0;  // L - 1
  int index = 0;
  bool insert = false;
  enum class Result { Refused, Done, Accepted, Cancelled };

  Result press(std::uint16_t code) {
    const auto c = static_cast<std::uint8_t>(code & 0xFF);
    const auto n = static_cast<int>(text.size());
    if (c >= 0x20 && c <= 0x7E) {
      if (insert) {
        if (n >= cells) return Result::Refused;
        text.insert(text.begin() + index, static_cast<char>(c));
      } else {
        if (index >= cells) return Result::Refused;
        if (index == n) {
          text.push_back(static_cast<char>(c));
        } else {
          text[static_cast<std::size_t>(index)] = static_cast<char>(c);
        }
      }
      ++index;
      return Result::Done;
    }
    switch (c) {
      case 0x08:
        if (index == 0) return Result::Refused;
        --index;
        text.erase(text.begin() + index);
        return Result::Done;
      case 0x0D: return Result::Accepted;
      case 0x1B: return Result::Cancelled;
      case 0x00: break;
      default: return Result::Refused;
    }
    switch (code >> 8) {
      case 0x47: index = 0; return Result::Done;
      case 0x4F: index = n; return Result::Done;
      case 0x4B:
        if (index == 0) return Result::Refused;
        --index;
        return Result::Done;
      case 0x4D:
        if (index == n) return Result::Refused;
        ++index;
        return Result::Done;
      case 0x52: insert = !insert; return Result::Done;
      case 0x53:
        if (index == n) return Result::Refused;
        text.erase(text.begin() + index);
        return Result::Done;
      case 0x75:
        if (index == n) return Result::Refused;
        text.resize(static_cast<std::size_t>(index));
        return Result::Done;
      default: return Result::Refused;
    }
  }
};

std::uint16_t keyFor(std::uint8_t b) {
  static const std::uint16_t editing[] = {key::backspace,
                                          key::home,
                                          key::end,
                                          key::left,
                                          key::right,
                                          key::insert,
                                          key::del,
                                          key::ctrlEnd,
                                          key::tab,
                                          key::shiftTab,
                                          key::up,
                                          key::function(1),
                                          0x0E7F /* Ctrl-Backspace */,
                                          0x00E0};
  if (b < 0x60) return static_cast<std::uint16_t>(0x1E00 | (0x20 + b));  // printable
  if (b < 0x60 + 2 * std::size(editing)) return editing[(b - 0x60) / 2];
  if (b == 0xFE) return key::enter;
  if (b == 0xFF) return key::escape;
  return static_cast<std::uint16_t>(0x2200 | b);  // characters 80h and up: refused
}

// The cells of the field's page, read in one go after every key; the other pages are compared
// once, at the end.
struct Screen {
  std::vector<host::Cell> cells;
  static Screen read() { return Screen{host::screenSnapshot().cells}; }
};

void video(std::uint8_t ah, std::uint8_t al = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
           std::uint8_t bh = 0, std::uint8_t bl = 0) {
  host::BiosRegisters r;
  r.setAh(ah);
  r.setAl(al);
  r.cx = cx;
  r.dx = dx;
  r.setBh(bh);
  r.setBl(bl);
  host::videoInterrupt(r);
}

std::vector<host::Cell> allPages() {
  const std::uint8_t active = host::activePage();
  std::vector<host::Cell> cells;
  for (int page = 0; page < host::displayPages; ++page) {
    video(host::videoFunction::selectPage, static_cast<std::uint8_t>(page));
    const auto snapshot = host::screenSnapshot().cells;
    cells.insert(cells.end(), snapshot.begin(), snapshot.end());
  }
  video(host::videoFunction::selectPage, active);
  return cells;
}

// Every row of every page gets characters and colours of its own, so that a stray write shows.
void paintPages() {
  for (int page = 0; page < host::displayPages; ++page) {
    for (int r = 0; r < host::screenRows; ++r) {
      for (int part = 0; part < 4; ++part) {
        const auto p = static_cast<std::uint8_t>(page);
        video(host::videoFunction::setCursorPosition, 0, 0, static_cast<std::uint16_t>(r << 8 | part * 20),
              p);
        video(host::videoFunction::writeCells, static_cast<std::uint8_t>('A' + (r + part * 7 + page) % 26),
              20, 0, p, static_cast<std::uint8_t>(r * 9 + part * 5 + page));
      }
    }
  }
}

class Keys : public host::KeySource {
 public:
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint16_t last = 0;
  bool handed = false;
  std::function<void()> beforeKey;

  bool supply(bool wait) override {
    if (!wait) return false;
    if (beforeKey) beforeKey();
    if (next == end) return false;
    last = keyFor(*next++);
    handed = true;
    host::pushKey(last);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  static host::ManualClock clock;  // beeps take no real time
  host::powerOn();
  host::setClock(&clock);

  // The field stays on its page, and its columns fit the BIOS's 8-bit column.
  const int column = data[3] % 80;
  const int row = data[2] % host::screenRows;
  const int address = row * 80 + column;
  const int longest = std::min({255, 256 - column, host::screenRows * 80 - 1 - address});
  if (longest < 2) return 0;
  const int fieldLength = 2 + data[0] % (longest - 1);
  const std::uint8_t fillByte = data[1];
  const char fill = static_cast<char>(fillByte >= 0x20 ? fillByte : ' ');
  const auto page = static_cast<std::uint8_t>(data[4] % host::displayPages);
  const host::CursorShape saved{data[5], data[6]};
  const std::size_t textLength = std::min<std::size_t>(data[7] % fieldLength, size - 8);
  std::size_t at = 8;

  paintPages();
  video(host::videoFunction::selectPage, page);
  const std::vector<host::Cell> pagesBefore = allPages();
  video(host::videoFunction::setCursorShape, 0, static_cast<std::uint16_t>(saved.start << 8 | saved.end));

  std::vector<char> buffer(static_cast<std::size_t>(fieldLength), 'X');
  // The initial text: characters the screen shows as they are (no control characters).
  for (std::size_t k = 0; k < textLength; ++k) buffer[k] = static_cast<char>(0x20 | data[at + k]);
  buffer[textLength] = '\0';
  at += textLength;

  Keys keys;
  keys.next = data + at;
  keys.end = data + size;
  host::setKeySource(&keys);

  while (keys.next != keys.end) {
    video(host::videoFunction::setCursorPosition, 0, 0, static_cast<std::uint16_t>(row << 8 | column), page);
    const Screen before = Screen::read();
    Model model;
    model.text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    model.cells = fieldLength - 1;
    Model::Result result = Model::Result::Done;
    std::uint32_t beeps = host::speakerState().toneStarts;

    // Outside the field nothing changes: checked after the first keys and at the end of the edit.
    auto checkOutsideField = [&](const Screen& now) {
      const auto field = static_cast<std::size_t>(address);
      for (std::size_t k = 0; k < now.cells.size(); ++k) {
        check(now.cells[k].attribute == before.cells[k].attribute, "an attribute changed");
        if (k < field || k >= field + static_cast<std::size_t>(model.cells))
          check(now.cells[k].character == before.cells[k].character, "a cell outside the field changed");
      }
    };
    int keysJudged = 0;
    bool wholePage = true;
    auto judge = [&] {
      wholePage = keysJudged++ < 4;
      // The key just handed over has been carried out.
      if (keys.handed) {
        keys.handed = false;
        result = model.press(keys.last);
        check(result != Model::Result::Accepted && result != Model::Result::Cancelled,
              "Enter or Esc did not end the edit");
        const std::uint32_t now = host::speakerState().toneStarts;
        check((now != beeps) == (result == Model::Result::Refused), "a beep that does not go with the key");
        beeps = now;
      }
      const auto n = model.text.size();
      // The invariants themselves, apart from the model: the text ends inside the field and
      // the cursor stands on it or just behind it.
      const std::size_t length = strnlen(buffer.data(), buffer.size());
      check(length < buffer.size(), "the text fills the field with no 0 behind it");
      const int cursorAt = host::cursorPosition(page).column - column;
      check(cursorAt >= 0 && static_cast<std::size_t>(cursorAt) <= length, "the cursor is outside the text");
      check(std::memcmp(buffer.data(), model.text.data(), n) == 0, "the text is not the keys' text");
      for (std::size_t k = n; k < buffer.size(); ++k)
        check(buffer[k] == '\0', "a byte behind the text not 0");
      const host::CursorPosition cursor = host::cursorPosition(page);
      check(cursor.row == row && cursor.column == column + model.index, "the cursor is not at start + i");
      host::CursorShape shape = saved;
      if (model.insert) shape.start = static_cast<std::uint8_t>(shape.start >> 1);
      check(host::cursorShape() == shape, "the cursor shape is not the mode's");
      const Screen now = Screen::read();
      const auto field = static_cast<std::size_t>(address);
      for (std::size_t i = 0; i < static_cast<std::size_t>(model.cells); ++i) {
        const char shown = i < n ? model.text[i] : fill;
        check(now.cells[field + i].character == static_cast<std::uint8_t>(shown),
              "a field cell shows something else");
      }
      if (wholePage) checkOutsideField(now);
    };
    keys.beforeKey = judge;
    std::uint16_t returned = 0;
    try {
      returned = voxdemo::editLine(buffer.data(), static_cast<std::uint16_t>(fillByte << 8 | fieldLength));
    } catch (const host::InputEnded&) {
      break;  // the keys ran out inside the edit
    }
    keys.beforeKey = nullptr;
    check(keys.handed, "the edit ended without a key");
    keys.handed = false;
    const Model::Result last = model.press(keys.last);
    check(last == Model::Result::Accepted || last == Model::Result::Cancelled,
          "the edit ended on another key");
    check(returned == (last == Model::Result::Accepted ? 1 : 0), "the result is not the key's");
    check(host::cursorShape() == saved, "the edit left another cursor shape");
    check(std::memcmp(buffer.data(), model.text.data(), model.text.size()) == 0,
          "the text at the end is not the keys'");
    checkOutsideField(Screen::read());
  }
  host::setKeySource(nullptr);
  host::clearKeyboard();
  const std::vector<host::Cell> pagesAfter = allPages();
  for (std::size_t k = 0; k < pagesAfter.size(); ++k) {
    if (k / (host::screenRows * 80) == page) continue;
    check(pagesAfter[k] == pagesBefore[k], "a cell of another page changed");
  }
  return 0;
}
