/*
 * Drives voxdemo::editLine through a simulated keyboard, screen and speaker, and compares text,
 * cells, cursor, shape and beeps with fixed expectations. A test hands edit() an initial text, a
 * field word and key codes; edit() fills the shared buffer, tells the harness what to expect,
 * places the cursor and calls the editor. Whenever the editor waits for a key, the harness first
 * checks buffer and screen against each other, then supplies the next key. Harness fields must
 * therefore be set before editLine runs, since the checks read them from the first wait on.
 */
#include "voxdemo/line_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/power_on.h"
#include "host/speaker.h"
#include "terminal/key_decoder.h"
#include "tests/data/fresh_machine.h"

namespace {

using host::Cell;
using host::CursorPosition;
using host::CursorShape;
namespace key = host::keyCode;

// The cast to an unsigned byte keeps characters from 80h up from being sign-extended before the
// key code lookup.
std::vector<std::uint16_t> typed(const std::string& text) {
  std::vector<std::uint16_t> keys;
  for (char c : text) keys.push_back(terminal::keyCodeForCharacter(static_cast<std::uint8_t>(c)));
  return keys;
}

// A braced list cannot be an operand of +, so the key tables spell out
// std::vector<std::uint16_t>{...} wherever they join special keys to typed text.
std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The low byte of a field word gives a length of at most 255, so even the longest field leaves 17
// bytes of the 272-byte array behind it to show a stray write.
constexpr std::size_t bufferSize = 256;
constexpr std::size_t guardSize = 16;
constexpr char guardByte = '\x5A';

// Hands the editor one key per wait, like a person typing, and checks between keys that the
// editor's promises hold: the text, the zeros behind it, the cells of the field and the
// cursor on the field row at start + i with i within the text.
class EditorHarness : public host::KeySource {
 public:
  std::deque<std::uint16_t> keys;
  char* buffer = nullptr;
  // Counts the terminating zero, so the field shows one cell fewer: length 11 gives ten cells.
  int fieldLength = 0;
  char fill = ' ';
  std::uint8_t page = 0;
  CursorPosition start;
  // Grows by one entry per wait and is not emptied by edit(); a test that edits twice and looks at
  // shapes by index has to clear it in between.
  std::vector<CursorShape> shapesSeen;

  // Polls get nothing, so keys arrive only at waits. The checks run before the next key is pushed
  // and so judge the outcome of the key before it, or the entry drawing at the first wait. The
  // state after the final key is not seen here, because the editor returns without waiting again;
  // edit() and the tests check that. With no key left, the false result ends the wait in
  // host::InputEnded.
  bool supply(bool wait) override {
    if (!wait) return false;
    checkInvariants();
    shapesSeen.push_back(host::cursorShape());
    if (keys.empty()) return false;
    host::pushKey(keys.front());
    keys.pop_front();
    return true;
  }

  // Treats the page as one run of 80-column rows, so a field may pass the right edge. With start
  // {15, 10} and k = 70 the address is 15 * 80 + 80 = 1280, which is row 16, column 0.
  Cell fieldCell(int k) const {
    int address = start.row * 80 + start.column + k;
    return host::screenCell(page, address / 80, address % 80);
  }

  // An ASSERT leaves only this function, so after a failure supply() still hands over its key and
  // the run goes on to its end.
  void checkInvariants() const {
    // The bound keeps the scan inside the field: text without a zero gives n equal to fieldLength,
    // which the next assertion rejects.
    int n = static_cast<int>(strnlen(buffer, static_cast<std::size_t>(fieldLength)));
    ASSERT_LE(n, fieldLength - 1) << "text not terminated within the field";
    for (int k = n; k < fieldLength; ++k) ASSERT_EQ(buffer[k], '\0') << "byte " << k << " behind the text";
    for (int k = 0; k < fieldLength - 1; ++k) {
      // Narrowed to char so that it compares equal to buffer and fill characters from 80h up,
      // whatever the sign of char.
      char shown = static_cast<char>(fieldCell(k).character);
      ASSERT_EQ(shown, k < n ? buffer[k] : fill) << "field cell " << k << " with text \"" << buffer << "\"";
    }
    auto at = host::cursorPosition(page);
    ASSERT_EQ(at.row, start.row);
    // Not reduced modulo 80: the editor keeps the row and lets the column run past 79. An index of
    // n is allowed, as the cursor may stand just behind the last character.
    int index = at.column - start.column;
    ASSERT_GE(index, 0);
    ASSERT_LE(index, n) << "cursor behind the text";
  }
};

struct EditResult {
  // Starts at a value that is neither of the expected results, 1 after Enter and 0 after Esc.
  std::uint16_t result = 0xFFFF;
  std::string text;
  std::uint32_t beeps = 0;
  CursorPosition cursor;
  CursorShape shape;
};

class LineEditorTest : public fixtures::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    host::setKeySource(&harness);
    // With guard bytes everywhere, the bytes behind a short initial text are not zero at entry.
    // The editor has to clear the rest of the field itself, or the first checkInvariants() fails.
    buffer.fill(guardByte);
  }

  // Runs the editor on `initial` at `start` on the active page.
  EditResult edit(const std::string& initial, std::uint16_t fieldWord, const std::vector<std::uint16_t>& keys,
                  CursorPosition start = {5, 20}) {
    // Copies the terminator too. The text may be longer than the field but must fit the array;
    // later bytes keep what an earlier edit() in the same test left there.
    std::memcpy(buffer.data(), initial.c_str(), initial.size() + 1);
    harness.buffer = buffer.data();
    harness.fieldLength = fieldWord & 0xFF;
    std::uint8_t high = static_cast<std::uint8_t>(fieldWord >> 8);
    // The expected fill is worked out here independently of the editor: 2A0Bh gives '*', while a
    // high byte below 20h, as in 1F0Bh or a plain 11, gives a space.
    harness.fill = static_cast<char>(high >= 0x20 ? high : ' ');
    harness.page = host::activePage();
    harness.start = start;
    harness.keys.assign(keys.begin(), keys.end());
    // editLine takes no position, so the field begins wherever the cursor stands on the active
    // page. It has to be set before the call.
    host::BiosRegisters r;
    r.setAh(host::videoFunction::setCursorPosition);
    r.setBh(harness.page);
    r.dx = host::BiosRegisters::join(start.row, start.column);
    host::videoInterrupt(r);
    auto beepsBefore = host::speakerState().toneStarts;
    // Taken after the initial text is in place, so the part of an overlong text that lies beyond
    // the field counts as unchanged.
    auto before = buffer;

    EditResult out;
    out.result = voxdemo::editLine(buffer.data(), fieldWord);
    out.text = buffer.data();
    // The tone counter runs on across calls, so only the difference belongs to this edit.
    out.beeps = host::speakerState().toneStarts - beepsBefore;
    out.cursor = host::cursorPosition(harness.page);
    out.shape = host::cursorShape();
    // Leftover keys mean that the editor returned before the key meant to end it.
    EXPECT_TRUE(harness.keys.empty()) << harness.keys.size() << " keys left unread";
    for (std::size_t k = static_cast<std::size_t>(harness.fieldLength); k < buffer.size(); ++k) {
      if (buffer[k] != before[k]) {
        ADD_FAILURE() << "byte " << k << " beyond the field was written";
        // One report is enough; a runaway write would otherwise add a failure for each byte.
        break;
      }
    }
    return out;
  }

  // The field's cells as text, from its start for `count` cells.
  std::string fieldText(int count) const {
    std::string text;
    for (int k = 0; k < count; ++k) text.push_back(static_cast<char>(harness.fieldCell(k).character));
    return text;
  }

  EditorHarness harness;
  std::array<char, bufferSize + guardSize> buffer{};
};

struct KeyCase {
  const char* name;
  std::string initial;
  std::uint16_t fieldWord;
  std::vector<std::uint16_t> keys;
  std::uint16_t result;
  std::string text;
  std::uint32_t beeps;
  // Counted from the start of the field, column 20 in these cases, not from the screen edge.
  int cursorIndex;
  std::string field;  // the first cells of the field afterwards
};

// GoogleTest finds this by its name and prints the case name in failure messages instead of a dump
// of the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class EditorKeys : public LineEditorTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EditorKeys, ChangeTextScreenAndCursorAsTheTableSays) {
  const auto& c = GetParam();
  auto out = edit(c.initial, c.fieldWord, c.keys);
  EXPECT_EQ(out.result, c.result);
  EXPECT_EQ(out.text, c.text);
  EXPECT_EQ(out.beeps, c.beeps);
  EXPECT_EQ(out.cursor.row, 5);
  EXPECT_EQ(out.cursor.column, 20 + c.cursorIndex);
  // Compares only as many cells as the case spells out, so "abc" looks at three; checkInvariants()
  // covers the whole field at each wait.
  EXPECT_EQ(fieldText(static_cast<int>(c.field.size())), c.field);
}

// Vectors rather than single codes, so that they can be joined to typed text with +.
const std::vector<std::uint16_t> enter{key::enter};
const std::vector<std::uint16_t> esc{key::escape};

// These cases never press Ins. Each refused key costs one beep and changes nothing: nine unknown
// keys give nine beeps. In the Ctrl-End case two rights put the cursor at index 2, the cut leaves
// "ab", and the next right is refused because the cursor is already at the end. Field word 11
// means ten visible cells, hence the padded strings. Case names become test names and so must be
// unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Overwrite, EditorKeys,
    ::testing::Values(
        KeyCase{"emptyRefusesMovesAndDeletes",
                "",
                11,
                {key::backspace, key::left, key::right, key::del, key::ctrlEnd, key::enter},
                1,
                "",
                5,
                0,
                "          "},
        KeyCase{"typingAtOnceOverwritesFromTheStart", "hello", 11, typed("J") + enter, 1, "Jello", 0, 1,
                "Jello     "},
        KeyCase{"endFirstAppends", "hello", 11, std::vector<std::uint16_t>{key::end} + typed("!") + enter, 1,
                "hello!", 0, 6, "hello!    "},
        KeyCase{"overwritePastTheEndGrowsTheText", "ab", 11, typed("wxyz") + enter, 1, "wxyz", 0, 4,
                "wxyz      "},
        KeyCase{"leftAndRight", "abc", 11,
                std::vector<std::uint16_t>{key::right, key::right, key::left} + typed("Z") + enter, 1, "aZc",
                0, 2, "aZc       "},
        KeyCase{"leftAtStartRightAtEndRefused",
                "abc",
                11,
                {key::left, key::end, key::right, key::enter},
                1,
                "abc",
                2,
                3,
                "abc       "},
        KeyCase{"homeAtStartAndEndAtEndAreSilent",
                "abc",
                11,
                {key::home, key::end, key::end, key::home, key::enter},
                1,
                "abc",
                0,
                0,
                "abc       "},
        KeyCase{"delInTheMiddleShiftsLeftAndFills",
                "abcdef",
                11,
                {key::right, key::right, key::del, key::enter},
                1,
                "abdef",
                0,
                2,
                "abdef     "},
        KeyCase{"delAtTheEndRefused", "abc", 11, {key::end, key::del, key::enter}, 1, "abc", 1, 3, "abc"},
        KeyCase{"backspaceAtTheEndRemovesTheLast",
                "abc",
                11,
                {key::end, key::backspace, key::enter},
                1,
                "ab",
                0,
                2,
                "ab        "},
        KeyCase{"backspaceInTheMiddle",
                "abc",
                11,
                {key::right, key::right, key::backspace, key::enter},
                1,
                "ac",
                0,
                1,
                "ac        "},
        KeyCase{"backspaceAtStartRefused", "abc", 11, {key::backspace, key::enter}, 1, "abc", 1, 0, "abc "},
        KeyCase{"ctrlEndCutsFromTheCursorAndRightIsRefusedAfter",
                "abcdef",
                11,
                {key::right, key::right, key::ctrlEnd, key::right, key::enter},
                1,
                "ab",
                1,
                2,
                "ab        "},
        KeyCase{
            "ctrlEndAtTheEndRefused", "abc", 11, {key::end, key::ctrlEnd, key::enter}, 1, "abc", 1, 3, "abc"},
        KeyCase{"escAfterChangesKeepsTheChangedText", "abc", 11, typed("xy") + esc, 0, "xyc", 0, 2, "xyc"},
        KeyCase{"otherKeysRefused",
                "abc",
                11,
                {key::tab, 0x0E7F, 0x0080, 0x00FF, key::function(1), key::up, key::pageDown, 0x2E03, 0x0000,
                 key::enter},
                1,
                "abc",
                9,
                0,
                "abc       "},
        KeyCase{"tildeIsPrintable", "", 11, typed("~ ") + enter, 1, "~ ", 0, 2, "~         "}),
    [](const auto& info) { return std::string(info.param.name); });

// Field word 5 holds four characters, so inserting into "abcd" beeps, while overwriting works
// until the cursor reaches the end and "!" would lengthen the text. In the Del and Backspace case
// the text goes from "abcd" to "acd" (Del at index 1), then to "ac" (Backspace from the end), with
// the cursor at 2.
INSTANTIATE_TEST_SUITE_P(
    Insert, EditorKeys,
    ::testing::Values(
        KeyCase{"insertInTheMiddleShiftsRight", "abcdef", 11,
                std::vector<std::uint16_t>{key::right, key::right, key::insert} + typed("XY") + enter, 1,
                "abXYcdef", 0, 4, "abXYcdef  "},
        KeyCase{"insertAtTheStart", "abc", 11, std::vector<std::uint16_t>{key::insert} + typed("_") + enter,
                1, "_abc", 0, 1, "_abc      "},
        KeyCase{"insertAtTheEnd", "abc", 11,
                std::vector<std::uint16_t>{key::insert, key::end} + typed("d") + enter, 1, "abcd", 0, 4,
                "abcd      "},
        KeyCase{"insertRefusedWhenFull", "abcd", 5,
                std::vector<std::uint16_t>{key::insert} + typed("x") + enter, 1, "abcd", 1, 0, "abcd"},
        KeyCase{"overwriteStillWorksWhenFull", "abcd", 5, typed("wxyz") + typed("!") + enter, 1, "wxyz", 1, 4,
                "wxyz"},
        KeyCase{"insTwiceIsOverwriteAgain", "abc", 11,
                std::vector<std::uint16_t>{key::insert, key::insert} + typed("Q") + enter, 1, "Qbc", 0, 1,
                "Qbc       "},
        KeyCase{"delAndBackspaceInInsertMode",
                "abcd",
                11,
                {key::insert, key::right, key::del, key::end, key::backspace, key::enter},
                1,
                "ac",
                0,
                2,
                "ac        "},
        KeyCase{"escInInsertMode", "abc", 11, std::vector<std::uint16_t>{key::insert} + typed("z") + esc, 0,
                "zabc", 0, 1, "zabc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the editor directly with no keys, so it stops at its first wait and leaves the screen
// exactly as drawn on entry. Field word 2E09h means fill '.' and nine bytes: eight cells, "name"
// and four dots.
TEST_F(LineEditorTest, EntryDrawsTheFillAndTextWithTheCursorOnTheFirstCharacter) {
  host::BiosRegisters r;
  r.setAh(host::videoFunction::setCursorShape);
  r.cx = 0x0607;
  host::videoInterrupt(r);
  harness.keys = {};
  std::memcpy(buffer.data(), "name", 5);
  harness.buffer = buffer.data();
  harness.fieldLength = 9;
  harness.fill = '.';
  harness.start = {3, 4};
  r = {};
  r.setAh(host::videoFunction::setCursorPosition);
  r.dx = 0x0304;
  host::videoInterrupt(r);
  EXPECT_THROW(voxdemo::editLine(buffer.data(), 0x2E09), host::InputEnded);
  EXPECT_EQ(host::screenRowText(0, 3).substr(0, 14), "    name....  ");
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{3, 4}));
  // Both strings are built with an explicit length, because a plain C string would end at the
  // first zero and leave the cleared bytes uncompared.
  EXPECT_EQ(std::string(buffer.data(), 9), std::string("name\0\0\0\0\0", 9));
  EXPECT_EQ(buffer[9], guardByte);
}

// The 74 characters and the terminator use up all 75 bytes, so the "r" earns the only beep. The
// second round also starts with the first round's letters still behind the empty text, which the
// editor must clear.
TEST_F(LineEditorTest, FieldWord75TakesSeventyFourCharactersAndRefusesTheNextInBothModes) {
  std::string full(74, 'q');
  for (bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "insert" : "overwrite");
    auto keys = (insert ? std::vector<std::uint16_t>{key::insert} : std::vector<std::uint16_t>{}) +
                typed(full) + typed("r") + enter;
    auto out = edit("", 75, keys);
    EXPECT_EQ(out.text, full);
    EXPECT_EQ(out.beeps, 1u);
    // Column 94 lies beyond the 80-column row: the cursor position is not wrapped.
    EXPECT_EQ(out.cursor.column, 20 + 74);
  }
}

TEST_F(LineEditorTest, TheFileNameFieldAtColumn10RunsOnIntoRow16) {
  // Different characters and colours on the two rows show which cells were written and whether
  // their attributes survived.
  for (int column = 0; column < 80; ++column) {
    host::putScreenCell(0, 16, column, Cell{'#', 0x1E});
    host::putScreenCell(0, 15, column, Cell{'-', 0x4F});
  }
  std::string name = "C:\\VOICES\\A-VERY-LONG-DIRECTORY-NAME-THAT-RUNS-TO-THE-END\\OF-THE-FIELD.VOC";
  ASSERT_EQ(name.size(), 74u);
  auto out = edit("", 75, typed(name) + std::vector<std::uint16_t>{key::home} + typed("D") + enter, {15, 10});
  name[0] = 'D';
  EXPECT_EQ(out.text, name);
  // Row 15 has room for 70 characters from column 10; the other four land on row 16, and the '#'
  // behind them proves that the field stops there.
  EXPECT_EQ(host::screenRowText(0, 15).substr(10), name.substr(0, 70));
  EXPECT_EQ(host::screenRowText(0, 16).substr(0, 5), name.substr(70) + "#");
  EXPECT_EQ(host::screenCell(0, 16, 3), (Cell{'C', 0x1E}));  // the cells keep their colours
  EXPECT_EQ(host::screenCell(0, 15, 9), (Cell{'-', 0x4F}));
  EXPECT_EQ(host::screenCell(0, 15, 79).attribute, 0x4F);
  EXPECT_EQ(host::screenRowText(0, 17), std::string(80, ' '));
  EXPECT_EQ(out.cursor, (CursorPosition{15, 11}));

  // Back at the end of the field, the cursor column goes past 79 onto row 16's cells.
  edit(name, 75, {key::end, key::backspace, key::enter}, {15, 10});
  // End puts the cursor at index 74 and Backspace moves it to 73, so the column is 10 + 73 = 83.
  // The freed cell on row 16 turns into a space.
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{15, 83}));
  EXPECT_EQ(host::screenRowText(0, 16).substr(0, 5), name.substr(70, 3) + " #");
}

TEST_F(LineEditorTest, InsertModeHalvesTheStartScanLineAndExitRestoresTheEntryShape) {
  host::BiosRegisters r;
  r.setAh(host::videoFunction::setCursorShape);
  r.cx = 0x0607;
  host::videoInterrupt(r);
  auto out = edit("abc", 11, {key::insert, key::right, key::insert, key::insert, key::enter});
  ASSERT_EQ(harness.shapesSeen.size(), 5u);  // one wait before each key
  EXPECT_EQ(harness.shapesSeen[0], (CursorShape{0x06, 0x07}));
  EXPECT_EQ(harness.shapesSeen[1], (CursorShape{0x03, 0x07}));
  EXPECT_EQ(harness.shapesSeen[2], (CursorShape{0x03, 0x07}));
  EXPECT_EQ(harness.shapesSeen[3], (CursorShape{0x06, 0x07}));
  EXPECT_EQ(harness.shapesSeen[4], (CursorShape{0x03, 0x07}));
  EXPECT_EQ(out.shape, (CursorShape{0x06, 0x07}));  // ended in insert mode

  r.cx = 0x0B0D;
  host::videoInterrupt(r);
  // Without this the five shapes of the first edit would come first and index 1 would belong to
  // them.
  harness.shapesSeen.clear();
  out = edit("abc", 11, {key::insert, key::escape});
  EXPECT_EQ(harness.shapesSeen[1], (CursorShape{0x05, 0x0D}));
  EXPECT_EQ(out.shape, (CursorShape{0x0B, 0x0D}));
}

// The first call ends in insert mode; had the mode survived, the second would give "Xabc".
TEST_F(LineEditorTest, EveryCallStartsInOverwriteMode) {
  edit("abc", 11, {key::insert, key::enter});
  auto out = edit("abc", 11, typed("X") + enter);
  EXPECT_EQ(out.text, "Xbc");
}

TEST_F(LineEditorTest, TheFillCharacterComesFromTheHighByte) {
  struct Case {
    std::uint16_t fieldWord;
    char fill;
  };
  // The values sit on both sides of the 20h limit and above 7Fh, where a signed char would turn
  // negative.
  for (auto c : {Case{0x5F0B, '_'}, Case{0x1F0B, ' '}, Case{0x000B, ' '}, Case{0x200B, ' '},
                 Case{0x2A0B, '*'}, Case{0x800B, '\x80'}, Case{0xFF0B, '\xFF'}}) {
    SCOPED_TRACE(c.fieldWord);
    // Goes through the ways a cell is emptied. Del at index 2 gives "abdef", Backspace at the end
    // "abde", the right there is refused with the one beep, two lefts return to index 2 and
    // Ctrl-End leaves "ab" with eight fill cells.
    auto out = edit("abcdef", c.fieldWord,
                    {key::right, key::right, key::del, key::end, key::backspace, key::right, key::left,
                     key::left, key::ctrlEnd, key::enter});
    EXPECT_EQ(out.text, "ab");
    EXPECT_EQ(out.beeps, 1u);
    EXPECT_EQ(fieldText(10), "ab" + std::string(8, c.fill));
  }
}

TEST_F(LineEditorTest, TheFieldKeepsItsCellColours) {
  for (int column = 20; column < 30; ++column) {
    // Every cell gets its own attribute, 24h to 2Dh, so a colour moved along with a shifted
    // character would be noticed too.
    host::putScreenCell(0, 5, column, Cell{'.', static_cast<std::uint8_t>(0x10 + column)});
  }
  // The text goes from "xabc" to "xbc" to "x", so shifting right, shifting left and cutting all
  // redraw cells.
  edit("abc", 11,
       std::vector<std::uint16_t>{key::insert} + typed("x") + std::vector<std::uint16_t>{key::del} +
           std::vector<std::uint16_t>{key::ctrlEnd, key::enter});
  for (int column = 20; column < 30; ++column) {
    EXPECT_EQ(host::screenCell(0, 5, column).attribute, 0x10 + column) << column;
  }
}

// edit() asks for the active page, so selecting page 2 beforehand is enough to move the whole run
// there. Page 0 must keep blank cells and its cursor at the origin.
TEST_F(LineEditorTest, ItWorksOnTheActivePageOnly) {
  host::BiosRegisters r;
  r.setAh(host::videoFunction::selectPage);
  r.setAl(2);
  host::videoInterrupt(r);
  auto out = edit("one", 11, std::vector<std::uint16_t>{key::end} + typed("!") + enter, {7, 1});
  EXPECT_EQ(out.text, "one!");
  EXPECT_EQ(host::screenRowText(2, 7).substr(1, 4), "one!");
  EXPECT_EQ(host::screenRowText(0, 7), std::string(80, ' '));
  EXPECT_EQ(host::cursorPosition(2), (CursorPosition{7, 5}));
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{0, 0}));
}

// Four characters remain of ten, since the fifth byte becomes the terminator. The bytes from the
// sixth on lie outside the field and must stay as they were, which edit() checks.
TEST_F(LineEditorTest, ATooLongInitialTextIsCutToTheField) {
  auto out = edit("abcdefghij", 5, {key::end, key::enter});
  EXPECT_EQ(out.text, "abcd");
  EXPECT_EQ(out.cursor.column, 24);
}

// Of two bytes one is the terminator; after "a" the cursor is at the end of a full field, so "b"
// is refused.
TEST_F(LineEditorTest, TheSmallestFieldHoldsOneCharacter) {
  auto out = edit("", 2, typed("ab") + enter);
  EXPECT_EQ(out.text, "a");
  EXPECT_EQ(out.beeps, 1u);
}

}  // namespace
