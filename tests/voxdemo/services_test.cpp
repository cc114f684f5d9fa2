/*
 * Checks the program's small screen, keyboard, speaker and memory services against a simulated
 * machine. Most tests put the machine into a known state, call a service and read the result back
 * through the host functions, so a service is not judged by its own report alone. Many arguments
 * pack two values into one word, as with row and column, and the numbers are chosen so that a
 * swapped or ignored byte changes the result.
 */
#include "voxdemo/services.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/power_on.h"
#include "host/speaker.h"
#include "tests/data/fresh_machine.h"

namespace {

using host::Cell;
using host::CursorPosition;

class ServicesTest : public fixtures::FreshMachine {
 protected:
  // The attribute rises by one per column, so a cell that was moved or recoloured shows up as a
  // mismatch. From 20h the row ends at 6Fh, which still fits the byte.
  void fillRow(int row, std::uint8_t character, std::uint8_t firstAttribute) {
    for (int column = 0; column < 80; ++column) {
      host::putScreenCell(0, row, column,
                          Cell{character, static_cast<std::uint8_t>(firstAttribute + column)});
    }
  }
};

TEST_F(ServicesTest, SetVideoModeUsesTheLowByteAndClearsTheScreen) {
  host::putScreenCell(0, 10, 10, Cell{'x', 0x4E});
  // The cursor is moved away first, so finding it at row 0, column 0 afterwards shows that the
  // mode change did it.
  voxdemo::setCursor(0x0505, 0);
  voxdemo::setVideoMode(0x0103);
  EXPECT_EQ(host::videoMode(), 3);
  EXPECT_EQ(host::screenCell(0, 10, 10), (Cell{' ', 0x07}));
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{0, 0}));
}

TEST_F(ServicesTest, SetCursorTakesRowHighColumnLowAndThePagesLowByte) {
  voxdemo::setCursor(0x0610, 0);
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{6, 16}));
  // 0F52h is row 15, column 52h = 82, beyond the 80 visible columns. Page 0102h keeps only its low
  // byte, 2, and the cursor of page 0 must stay where it was.
  voxdemo::setCursor(0x0F52, 0x0102);  // column 82 passes unchecked; page 2
  EXPECT_EQ(host::cursorPosition(2), (CursorPosition{15, 82}));
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{6, 16}));
}

TEST_F(ServicesTest, ClearMessageLineBlanksRow15KeepingColoursAndHomesTheCursor) {
  // The rows above and below are filled too, so clearing one line too many is noticed.
  fillRow(14, 'a', 0x10);
  fillRow(15, 'm', 0x20);
  fillRow(16, 'z', 0x30);
  voxdemo::setCursor(0x0203, 0);
  voxdemo::clearMessageLine();
  for (int column = 0; column < 80; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(host::screenCell(0, 15, column), (Cell{' ', static_cast<std::uint8_t>(0x20 + column)}));
    EXPECT_EQ(host::screenCell(0, 14, column).character, 'a');
    EXPECT_EQ(host::screenCell(0, 16, column).character, 'z');
  }
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{15, 0}));
}

TEST_F(ServicesTest, ClearToEndOfLineBlanksFromTheCursorColumnOn) {
  struct Case {
    std::uint8_t column;
    int blanked;
  };
  // From column c there are 80 - c cells to blank, the cell under the cursor included. The two
  // ends of the line test for a count that is off by one, as column 79 must still blank one cell.
  for (auto c : {Case{79, 1}, Case{0, 80}, Case{16, 64}}) {
    SCOPED_TRACE(int{c.column});
    fillRow(6, '#', 0x40);
    fillRow(7, '#', 0x40);
    voxdemo::setCursor(static_cast<std::uint16_t>(0x0600 | c.column), 0);
    voxdemo::clearToEndOfLine();
    EXPECT_EQ(host::screenRowText(0, 6), std::string(80 - c.blanked, '#') + std::string(c.blanked, ' '));
    EXPECT_EQ(host::screenRowText(0, 7), std::string(80, '#'));
    // Blanking must leave the cursor in place, so text written next starts at the cleared
    // position.
    EXPECT_EQ(host::cursorPosition(0), (CursorPosition{6, c.column}));
  }
}

TEST_F(ServicesTest, ClearToEndOfLineWorksOnPage0Only) {
  host::putScreenCell(1, 3, 50, Cell{'p', 0x07});
  // Page 1 has its own cursor on the row that holds the test character, at column 0. Clearing at
  // that cursor would wipe column 50.
  voxdemo::setCursor(0x0300, 1);
  voxdemo::setCursor(0x0500, 0);
  voxdemo::clearToEndOfLine();
  EXPECT_EQ(host::screenCell(1, 3, 50).character, 'p');
}

TEST_F(ServicesTest, KeyReadyReportsAWaitingKeyWithoutTakingIt) {
  EXPECT_EQ(voxdemo::keyReady(), 0);
  host::pushKey(host::keyCode::space);
  EXPECT_EQ(voxdemo::keyReady(), host::keyCode::space);
  // Asking twice gives the same key, which shows that the first query left it in the buffer. Only
  // readKey removes it.
  EXPECT_EQ(voxdemo::keyReady(), host::keyCode::space);
  EXPECT_EQ(voxdemo::readKey(), host::keyCode::space);
  EXPECT_EQ(voxdemo::keyReady(), 0);
}

TEST_F(ServicesTest, FlushKeyboardEmptiesTheBuffer) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;
    std::size_t left;
  };
  for (const auto& c :
       {Case{"none", {}, 0}, Case{"three", {0x1E61, host::keyCode::escape, host::keyCode::enter}, 0},
        Case{"fifteen", std::vector<std::uint16_t>(15, host::keyCode::space), 0}}) {
    SCOPED_TRACE(c.name);
    host::clearKeyboard();
    for (auto key : c.keys) ASSERT_TRUE(host::pushKey(key));
    EXPECT_EQ(voxdemo::flushKeyboard(), 0);
    EXPECT_EQ(host::keysWaiting(), c.left);
  }
}

TEST_F(ServicesTest, AWaitingKeyOfZeroLooksLikeNoneAndStopsTheFlush) {
  host::pushKey(0x0000);
  host::pushKey(0x1E61);
  // keyReady returns the key itself, so a waiting 0000h cannot be told from an empty buffer. The
  // flush stops at it and leaves both keys, which readKey can still fetch in order.
  EXPECT_EQ(voxdemo::keyReady(), 0);
  EXPECT_EQ(voxdemo::flushKeyboard(), 0);
  EXPECT_EQ(host::keysWaiting(), 2u);
  EXPECT_EQ(voxdemo::readKey(), 0x0000);
  EXPECT_EQ(voxdemo::readKey(), 0x1E61);
}

TEST_F(ServicesTest, BeepProgramsChannel2WithTheLowByteTwice) {
  struct Case {
    std::uint16_t argument;
    std::uint16_t divisor;
  };
  // The low byte is sent as both halves of the divisor: 01h gives 0101h = 257, and 02h gives
  // 0202h. The high byte has no part in it, as 1800h gives 0.
  for (auto c : {Case{0x1801, 257}, Case{0x1800, 0}, Case{0x0002, 0x0202}, Case{0xFFFF, 0xFFFF}}) {
    SCOPED_TRACE(c.argument);
    // The load and start counters have to begin at zero for each case, or the second case would
    // already count 2.
    host::resetSpeaker();
    voxdemo::beep(c.argument);
    auto state = host::speakerState();
    // B6h selects timer channel 2, low byte then high byte, in square wave mode.
    EXPECT_EQ(state.controlWord, 0xB6);
    EXPECT_EQ(state.divisor, c.divisor);
    EXPECT_EQ(state.divisorLoads, 1u);
    EXPECT_EQ(state.lastToneDivisor, c.divisor);
    EXPECT_EQ(state.toneStarts, 1u);
  }
  // The timer treats a divisor of 0 as 65536, and 1193182 / 65536 is about 18.2 Hz.
  EXPECT_NEAR(host::toneFrequencyHz(0), 18.2, 0.1);  // what divisor 0 sounds as
}

TEST_F(ServicesTest, BeepRestoresPort61Exactly) {
  // Bits 0 and 1 of this port control the timer gate and the speaker. The values have both clear,
  // both set or just one set, so merely switching the two off at the end would fail.
  for (std::uint8_t before : {0x00, 0x30, 0xFC, 0x01, 0x03, 0xB2}) {
    SCOPED_TRACE(int{before});
    host::portOut(host::port::systemControl, before);
    voxdemo::beep(voxdemo::errorBeep);
    EXPECT_EQ(host::portIn(host::port::systemControl), before);
  }
}

TEST_F(ServicesTest, BeepLastsLongerWithTheHighByteAndLowByteDoesNotMatter) {
  auto length = [&](std::uint16_t argument) {
    auto start = clock.nowMicroseconds();
    voxdemo::beep(argument);
    return clock.nowMicroseconds() - start;
  };
  auto short1801 = length(0x1801);
  EXPECT_GT(short1801, 0u);
  EXPECT_EQ(length(0x18FF), short1801);
  // The high bytes are 18h = 24 and 30h = 48, so twice the steps must take exactly twice the time.
  EXPECT_EQ(length(0x3001), 2 * short1801);
  EXPECT_GT(length(0xFF01), length(0x3001));
  // A high byte of 1 stands for 256 steps, so 65536 steps are 256 times as many.
  EXPECT_EQ(length(0x0001), length(0x0101) * 256);  // a high byte of 0 counts 65536 steps
  EXPECT_LT(length(0x0001), 100000u);               // still a short click
}

TEST_F(ServicesTest, TeletypeStringWritesAtTheCursorOnThePageGiven) {
  host::putScreenCell(0, 4, 2, Cell{'.', 0x1F});
  voxdemo::setCursor(0x0401, 0);
  voxdemo::teletypeString("ABC", 0);
  // The text starts in column 1 and ends in column 3, which leaves the cursor in column 4. The
  // cell in column 2 takes the new character but keeps its colour, 1Fh.
  EXPECT_EQ(host::screenRowText(0, 4).substr(0, 5), " ABC ");
  EXPECT_EQ(host::screenCell(0, 4, 2), (Cell{'B', 0x1F}));
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{4, 4}));
  voxdemo::teletypeString("", 0);
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{4, 4}));
  // 004Eh is row 0, column 78. The first two characters fill columns 78 and 79, and the third
  // wraps to the start of row 1.
  voxdemo::setCursor(0x004E, 0);
  voxdemo::teletypeString("xyz", 0);
  EXPECT_EQ(host::screenCell(0, 1, 0).character, 'z');
}

TEST_F(ServicesTest, AllocateBytesRoundsUpToParagraphs) {
  struct Case {
    std::uint16_t bytes;
    std::uint16_t paragraphs;
  };
  // A paragraph is 16 bytes, so 16 bytes need one and 17 need two. For FFFFh the rounding must not
  // be done in 16 bits: 65535 + 15 would wrap to 14 and give 0 paragraphs instead of 1000h.
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{15, 1}, Case{16, 1}, Case{17, 2}, Case{4096, 256},
                 Case{4097, 257}, Case{0xFFFF, 0x1000}}) {
    SCOPED_TRACE(c.bytes);
    // Memory is reset for each case, so the paragraphs in use are those of this one block.
    host::resetMemory();
    auto block = voxdemo::allocateBytes(c.bytes);
    EXPECT_EQ(host::lastAllocationRequest(), c.paragraphs);
    // A request for 0 bytes also yields a usable pointer, so null is kept for a refusal.
    EXPECT_FALSE(block.isNull());
    EXPECT_EQ(block.offset, 0);
    EXPECT_EQ(host::paragraphsInUse(), c.paragraphs);
  }
}

TEST_F(ServicesTest, AllocateParagraphsHandsTheCountOnAndFreeSegmentGivesItBack) {
  auto image = voxdemo::allocateBytes(4096);
  auto buffer = voxdemo::allocateParagraphs(0x2000);
  ASSERT_FALSE(image.isNull());
  ASSERT_FALSE(buffer.isNull());
  EXPECT_EQ(host::lastAllocationRequest(), 0x2000);
  // 4096 bytes are 256 paragraphs, and the second request is passed on as paragraphs without
  // conversion.
  EXPECT_EQ(host::paragraphsInUse(), 0x2000u + 256u);
  voxdemo::freeSegment(buffer.segment);
  voxdemo::freeSegment(image.segment);
  EXPECT_EQ(host::paragraphsInUse(), 0u);
  voxdemo::freeSegment(image.segment);  // a refused free is ignored
  EXPECT_EQ(host::paragraphsInUse(), 0u);
}

TEST_F(ServicesTest, ARefusedAllocationIsTheNullPointer) {
  std::vector<host::FarPtr> blocks;
  // Blocks of 8000h paragraphs, 512 KB each, are taken until one is refused. They are not freed,
  // so the same request must be refused again below.
  for (host::FarPtr block; !(block = voxdemo::allocateParagraphs(0x8000)).isNull();) blocks.push_back(block);
  EXPECT_FALSE(blocks.empty());
  EXPECT_TRUE(voxdemo::allocateParagraphs(0x8000).isNull());
  // One of the two requests is enough here, because 65535 bytes might still fit in what is left
  // while FFFFh paragraphs, almost 1 MB, cannot.
  EXPECT_TRUE(voxdemo::allocateBytes(0xFFFF).isNull() || voxdemo::allocateParagraphs(0xFFFF).isNull());
}

}  // namespace
