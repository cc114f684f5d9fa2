/*
 * Compares the two ways of printing to the screen. standardPrintf translates newlines and tabs,
 * while consolePrintf passes each character on as it is; both write at the cursor of page 0. An
 * installed sink receives the text in place of the screen.
 */
#include "host/console.h"

#include <gtest/gtest.h>

#include "host/bios_video.h"
#include "host/power_on.h"

namespace {

using host::CursorPosition;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { host::powerOn(); }
  void TearDown() override { host::powerOn(); }
};

std::string rowStart(int row, std::size_t length) { return host::screenRowText(0, row).substr(0, length); }

TEST_F(ConsoleTest, StandardOutputTurnsNewlineIntoCarriageReturnAndLineFeed) {
  host::standardPrintf("ab\ncd\n");
  EXPECT_EQ(rowStart(0, 3), "ab ");
  EXPECT_EQ(rowStart(1, 3), "cd ");
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{2, 0}));
}

TEST_F(ConsoleTest, DirectConsoleWritesEachCharacterUnchanged) {
  host::consolePrintf("ab\ncd\t|");
  EXPECT_EQ(rowStart(0, 2), "ab");
  // After ab the cursor is in column 2, so cd fills 2 and 3, the tab is drawn as a character in 4
  // and the bar lands in 5.
  EXPECT_EQ(rowStart(1, 5), "  cd\t");  // LF alone keeps the column
  EXPECT_EQ(host::cursorPosition(0), (CursorPosition{1, 6}));
  EXPECT_EQ(host::screenCell(0, 1, 5).character, '|');
}

TEST_F(ConsoleTest, StandardOutputExpandsTabsToMultiplesOfEight) {
  host::standardPrintf("Defined I/O Addx: %03X\t\t\t", 0x220);
  // The text is 21 characters long, so the three tabs lead to columns 24, 32 and 40.
  EXPECT_EQ(host::cursorPosition(0).column, 40);
  host::standardPrintf("Defined Intr Num: %d\n", 7);
  EXPECT_EQ(host::screenRowText(0, 0).substr(0, 59),
            "Defined I/O Addx: 220                   Defined Intr Num: 7");
  host::standardPrintf("\tx");
  EXPECT_EQ(host::screenCell(0, 1, 8).character, 'x');
  host::standardPrintf("1234567\t.");  // column 9 to 16: a tab fills up to the next stop
  EXPECT_EQ(host::screenCell(0, 1, 24).character, '.');
}

TEST_F(ConsoleTest, BothRoutesShareTheOneCursorAndBackspaceMovesBack) {
  host::standardPrintf("Option: ");
  // The backspace returns to column 8 without erasing the Q, and the Z from the other route then
  // overwrites it.
  host::standardPrintf("%c\b", 'Q');
  host::consolePrintf("Z");
  EXPECT_EQ(rowStart(0, 9), "Option: Z");
}

TEST_F(ConsoleTest, AnInstalledSinkSeesTheRouteAndTheScreenStaysUntouched) {
  std::string seen;
  host::setConsoleSink([&](host::ConsoleRoute route, std::string_view text) {
    seen += route == host::ConsoleRoute::StandardOutput ? "S:" : "D:";
    seen += text;
  });
  host::standardPrintf("%d\n", 42);
  host::consolePrintf("x");
  // The sink holds a reference to the local string seen, so it is taken out while that string
  // still exists.
  host::setConsoleSink(nullptr);
  EXPECT_EQ(seen, "S:42\nD:x");
  EXPECT_EQ(host::screenRowText(0, 0), std::string(80, ' '));
}

}  // namespace
