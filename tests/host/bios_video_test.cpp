/*
 * Checks the video interrupt against the screen model by setting registers or cells, making a
 * call, and reading back cells, cursors and the version counter. Two kinds of output are covered:
 * the write functions, which leave the cursor alone, and teletype, which moves it, wraps and
 * scrolls. Cells are addressed by page, row and column. Several tests put the cursor beyond column
 * 79 on purpose, because positions are stored unchecked and writes then run on into the following
 * row.
 */
#include "host/bios_video.h"

#include <gtest/gtest.h>

#include "host/host_clock.h"
#include "host/power_on.h"
#include "host/speaker.h"
#include "tests/data/fresh_machine.h"

namespace {

using host::BiosRegisters;
using host::Cell;
using host::CursorPosition;

// Fills the registers and runs one interrupt, returning them as the interrupt left them. The
// function number goes into AH and the low byte of ax_low into AL; a higher byte in ax_low is
// dropped.
BiosRegisters call(std::uint8_t function, std::uint16_t ax_low = 0, std::uint16_t bx = 0,
                   std::uint16_t cx = 0, std::uint16_t dx = 0) {
  BiosRegisters r;
  r.ax = BiosRegisters::join(function, static_cast<std::uint8_t>(ax_low));
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  host::videoInterrupt(r);
  return r;
}

// The page travels in BH, the row in DH and the column in DL, so row 15, column 10 becomes DX
// 0x0F0A.
void setCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  call(host::videoFunction::setCursorPosition, 0, BiosRegisters::join(page, 0), 0,
       BiosRegisters::join(row, column));
}

void teletype(const std::string& text, std::uint8_t page = 0) {
  for (char c : text) host::teletypeOutput(static_cast<std::uint8_t>(c), page);
}

class BiosVideoTest : public fixtures::FreshMachine {};

// Every piece of state is first moved away from its default, on more than one page, so that a
// reset that skips a page or the cursor shape shows up.
TEST_F(BiosVideoTest, SetModeClearsEveryPageAndResetsCursorsShapeAndPage) {
  host::putScreenCell(0, 3, 4, Cell{'X', 0x1E});
  host::putScreenCell(2, 24, 79, Cell{'Y', 0x4F});
  setCursor(1, 5, 6);
  call(host::videoFunction::setCursorShape, 0, 0, 0x0007);
  call(host::videoFunction::selectPage, 2);

  call(host::videoFunction::setMode, 3);

  EXPECT_EQ(host::screenCell(0, 3, 4), (Cell{' ', 0x07}));
  EXPECT_EQ(host::screenCell(2, 24, 79), (Cell{' ', 0x07}));
  EXPECT_EQ(host::cursorPosition(1), (CursorPosition{0, 0}));
  EXPECT_EQ(host::cursorShape(), (host::CursorShape{0x06, 0x07}));
  auto state = call(host::videoFunction::videoState);
  EXPECT_EQ(state.ah(), 80);
  EXPECT_EQ(state.al(), 3);
  // BH holds the active page, which was 2 before the mode was set.
  EXPECT_EQ(state.bh(), 0);
}

TEST_F(BiosVideoTest, ModesOutsideTheTextModesAreRefused) {
  host::putScreenCell(0, 0, 0, Cell{'X', 0x1E});
  // A refused mode must change nothing at all: the old mode number stays and so does the X, since
  // an accepted mode would have cleared it.
  call(host::videoFunction::setMode, 0x13);
  EXPECT_EQ(host::videoMode(), 3);
  EXPECT_EQ(host::screenCell(0, 0, 0).character, 'X');
  call(host::videoFunction::setMode, 1);
  EXPECT_EQ(host::screenColumns(), 40);
  EXPECT_EQ(call(host::videoFunction::videoState).ah(), 40);
}

TEST_F(BiosVideoTest, CursorPositionAndShapeReadBackPerPage) {
  setCursor(0, 15, 10);
  setCursor(3, 2, 200);  // not checked
  call(host::videoFunction::setCursorShape, 0, 0, 0x0307);
  auto page0 = call(host::videoFunction::readCursor, 0, 0x0000);
  auto page3 = call(host::videoFunction::readCursor, 0, 0x0300);
  EXPECT_EQ(page0.dx, 0x0F0A);
  // Column 200 comes back as 0xC8 beside row 2, neither clipped nor wrapped. The shape in CX is
  // shared by the pages, while the position in DX belongs to one page.
  EXPECT_EQ(page3.dx, 0x02C8);
  EXPECT_EQ(page0.cx, 0x0307);
}

TEST_F(BiosVideoTest, WriteCharactersKeepsAttributesAndCursorAndRunsIntoTheNextRow) {
  for (int column = 0; column < 80; ++column) host::putScreenCell(0, 5, column, Cell{'a', 0x1F});
  for (int column = 0; column < 80; ++column) host::putScreenCell(0, 6, column, Cell{'b', 0x2E});
  setCursor(0, 5, 78);
  // Four characters from column 78 fill columns 78 and 79 of row 5, then 0 and 1 of row 6. The two
  // rows have different attributes, so the checks show that each cell keeps its own.
  call(host::videoFunction::writeCharacters, '*', 0, 4);
  EXPECT_EQ(host::screenCell(0, 5, 77), (Cell{'a', 0x1F}));
  EXPECT_EQ(host::screenCell(0, 5, 78), (Cell{'*', 0x1F}));
  EXPECT_EQ(host::screenCell(0, 5, 79), (Cell{'*', 0x1F}));
  EXPECT_EQ(host::screenCell(0, 6, 0), (Cell{'*', 0x2E}));
  EXPECT_EQ(host::screenCell(0, 6, 1), (Cell{'*', 0x2E}));
  EXPECT_EQ(host::screenCell(0, 6, 2), (Cell{'b', 0x2E}));
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{5, 78}));
}

TEST_F(BiosVideoTest, WritesFromAColumnPast79LandOnTheNextRow) {
  // Row 15, column 82 is cell 15 * 80 + 82 = 1282, the same cell as row 16, column 2.
  setCursor(0, 15, 82);
  call(host::videoFunction::writeCharacters, '#', 0, 1);
  EXPECT_EQ(host::screenCell(0, 16, 2).character, '#');
  EXPECT_EQ(host::screenRowText(0, 15), std::string(80, ' '));
}

TEST_F(BiosVideoTest, WritesStopAtTheEndOfThePage) {
  setCursor(1, 24, 78);
  // The start is cell 24 * 80 + 78 = 1998 of the page's 2000, so two cells are written out of the
  // 65535 asked for.
  call(host::videoFunction::writeCells, 'Z', BiosRegisters::join(1, 0x4E), 0xFFFF);
  EXPECT_EQ(host::screenCell(1, 24, 79), (Cell{'Z', 0x4E}));
  EXPECT_EQ(host::screenCell(2, 0, 0), (Cell{' ', 0x07}));  // the next page is untouched
  setCursor(1, 30, 0);                                      // beyond the page: nothing is written anywhere
  call(host::videoFunction::writeCells, 'Q', BiosRegisters::join(1, 0x4E), 10);
  EXPECT_EQ(host::screenCell(2, 0, 0), (Cell{' ', 0x07}));
}

TEST_F(BiosVideoTest, ReadCellGivesCharacterAndAttributeAtTheCursor) {
  host::putScreenCell(2, 4, 9, Cell{'k', 0x3C});
  setCursor(2, 4, 9);
  // The attribute 0x3C arrives in AH and the character k, 0x6B, in AL.
  EXPECT_EQ(call(host::videoFunction::readCell, 0, 0x0200).ax, 0x3C6B);
}

// One run of the teletype test: text is sent with the cursor at start, which must leave it at end.
struct TeletypeCase {
  const char* name;
  CursorPosition start;
  std::string text;
  CursorPosition end;
};

// GoogleTest finds this function by its argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TeletypeCase& c, std::ostream* os) { *os << c.name; }

class TeletypeMovesTheCursor : public BiosVideoTest, public ::testing::WithParamInterface<TeletypeCase> {};

TEST_P(TeletypeMovesTheCursor, AsTheBiosDoes) {
  const auto& c = GetParam();
  setCursor(0, c.start.row, c.start.column);
  teletype(c.text);
  auto at = host::cursorPosition(0);
  EXPECT_EQ(at.row, c.end.row);
  EXPECT_EQ(at.column, c.end.column);
}

// A wrap happens when a character is written in column 79 and not whenever the column is large:
// from 79 the cursor goes to column 0 of the next row, but from 80 three characters lead to 83 on
// the same row. A line feed in row 24 scrolls, so the row number stays.
INSTANTIATE_TEST_SUITE_P(Cases, TeletypeMovesTheCursor,
                         ::testing::Values(TeletypeCase{"printable", {3, 5}, "abc", {3, 8}},
                                           TeletypeCase{"wrapAfterColumn79", {3, 79}, "x", {4, 0}},
                                           TeletypeCase{"backspace", {3, 5}, "\b\b", {3, 3}},
                                           TeletypeCase{"backspaceAtColumn0", {3, 0}, "\b", {3, 0}},
                                           TeletypeCase{"carriageReturn", {3, 40}, "\r", {3, 0}},
                                           TeletypeCase{"lineFeedKeepsColumn", {3, 40}, "\n", {4, 40}},
                                           TeletypeCase{"bellDoesNotMove", {3, 40}, "\a", {3, 40}},
                                           TeletypeCase{"pastColumn79RunsOn", {15, 80}, "abc", {15, 83}},
                                           TeletypeCase{"lineFeedAtBottomStays", {24, 7}, "\n", {24, 7}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosVideoTest, TeletypeWritesCharactersOnlyAndBackspaceDoesNotErase) {
  host::putScreenCell(0, 2, 0, Cell{'.', 0x5A});
  host::putScreenCell(0, 2, 1, Cell{'.', 0x5B});
  setCursor(0, 2, 0);
  // The cursor goes from column 0 to 2 and back to 1, where the b must still stand.
  teletype("ab\b");
  EXPECT_EQ(host::screenCell(0, 2, 0), (Cell{'a', 0x5A}));
  EXPECT_EQ(host::screenCell(0, 2, 1), (Cell{'b', 0x5B}));
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{2, 1}));
}

TEST_F(BiosVideoTest, TeletypeFromAColumnPast79WritesTheNextRowsCells) {
  setCursor(0, 15, 80);
  teletype("ab");
  EXPECT_EQ(host::screenCell(0, 16, 0).character, 'a');
  EXPECT_EQ(host::screenCell(0, 16, 1).character, 'b');
}

// The y lands in column 78 and the z in column 79, which wraps past the last row and scrolls. Row
// 24 becomes row 23 with its attributes, and row 1 becomes row 0. The fresh bottom row takes 0x1E
// from column 0, where the cursor arrives, and not 0x2F from column 79, where the z was written.
TEST_F(BiosVideoTest, TeletypeScrollsAtTheBottomWithTheAttributeOfTheNewCursorCell) {
  host::putScreenCell(0, 0, 0, Cell{'0', 0x07});
  host::putScreenCell(0, 1, 0, Cell{'1', 0x07});
  host::putScreenCell(0, 24, 0, Cell{' ', 0x1E});
  host::putScreenCell(0, 24, 79, Cell{' ', 0x2F});
  setCursor(0, 24, 78);
  teletype("yz");
  EXPECT_EQ(host::screenCell(0, 0, 0).character, '1');
  EXPECT_EQ(host::screenCell(0, 23, 78).character, 'y');
  EXPECT_EQ(host::screenCell(0, 23, 79), (Cell{'z', 0x2F}));
  EXPECT_EQ(host::screenCell(0, 23, 0), (Cell{' ', 0x1E}));
  for (int column = 0; column < 80; ++column)
    EXPECT_EQ(host::screenCell(0, 24, column), (Cell{' ', 0x1E})) << column;
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{24, 0}));
}

TEST_F(BiosVideoTest, TeletypeWorksOnTheGivenPageOnly) {
  setCursor(1, 0, 0);
  // Page 0 is the active page here, so the output must follow the page argument and leave the
  // visible page and its cursor as they were.
  teletype("p1", 1);
  EXPECT_EQ(host::screenCell(1, 0, 1).character, '1');
  EXPECT_EQ(host::screenCell(0, 0, 0).character, ' ');
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{0, 0}));
}

TEST_F(BiosVideoTest, BellSoundsTheSpeakerAndLeavesTheScreen) {
  auto before = host::screenRowText(0, 0);
  teletype("\a");
  EXPECT_EQ(host::speakerState().toneStarts, 1u);
  // The low two bits are the speaker's gate and data bits; both are clear again once the beep is
  // over.
  EXPECT_EQ(host::speakerState().systemControl & 0x03, 0);
  EXPECT_EQ(host::screenRowText(0, 0), before);
}

TEST_F(BiosVideoTest, EveryVisibleChangeMovesTheVersion) {
  // The version is compared for inequality, so a change may move it by more than one step. Reading
  // the cursor must not move it.
  auto version = host::screenVersion();
  setCursor(0, 1, 1);
  EXPECT_NE(host::screenVersion(), version);
  version = host::screenVersion();
  call(host::videoFunction::readCursor);
  EXPECT_EQ(host::screenVersion(), version);
  teletype("q");
  EXPECT_NE(host::screenVersion(), version);
}

}  // namespace
