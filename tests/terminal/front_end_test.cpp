// Drives the line editor demo through the real front ends: headless with keys on standard
// input, and the terminal front end inside tmux, typed at as a person would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/tmux_support.h"

namespace {

const std::string demo = EDIT_LINE_DEMO_PATH;

// Builds the whole expected screen from the rows that hold text. The other rows of the 25 stay
// empty but still give a newline each, so a comparison also catches stray text on a row that
// should be blank. Row numbers start at 0 and must stay below 25, since they index the array
// unchecked.
std::string lines(const std::vector<std::pair<int, std::string>>& rows) {
  std::array<std::string, 25> screen;
  for (const auto& [row, text] : rows) screen[static_cast<std::size_t>(row)] = text;
  std::string out;
  for (const auto& line : screen) out += line + "\n";
  return out;
}

// The demo prints a tab before "field"; the screen holds it as eight spaces, up to the next tab
// stop.
const std::string firstLines[] = {"Line editor demo", "        field word 75 at row 15, column 10"};

// The timeout wrapper ends a demo that hangs after 20 seconds, so that the test fails on its
// status instead of blocking the run.
cli::RunResult runHeadless(const std::string& keys, const std::vector<std::string>& args = {}) {
  cli::RunOptions options;
  options.input = keys;
  options.wrapper = {"timeout", "20"};
  return cli::run(demo, args, options);
}

// Round 1 goes from SAMPLE.VOC to XAMPLE.VOC!, then with Insert on to ABXAMPLE.VOC!. Right steps
// over the X and Delete takes the A behind it; End and four Lefts reach the V, where Ctrl-End cuts
// the rest, leaving ABXMPLE. with its dot. In round 2 the Q replaces the A, so insert mode does
// not carry over, and Escape gives result 0, which keeps the name from round 1.
TEST(HeadlessFrontEnd, KeysOnStandardInputGiveTheExpectedFinalScreen) {
  auto result = runHeadless(
      "X\x1b[F!\x1b[H\x1b[2~AB\x1b[C\x1b[3~\x1b[F\x1b[D\x1b[D\x1b[D\x1b[D\x1b[1;5F\r"
      "Q\x1b");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, lines({{0, firstLines[0]},
                               {1, firstLines[1]},
                               {15, "Filename: QBXMPLE."},
                               {17, "Round 1: 1 [ABXMPLE.]"},
                               {18, "Round 2: 0 [QBXMPLE.]"},
                               {20, "Kept: [ABXMPLE.]"}}));
}

// No result row appears in these cases, because the input ends inside the first edit. The half
// sequence must leave no mark on the field: only "ab" replaces the "SA" of SAMPLE.VOC.
TEST(HeadlessFrontEnd, WhenTheKeysRunOutTheScreenIsPrintedWithStatus3) {
  struct Case {
    const char* name;
    std::string keys;
    std::string field;
  };
  for (const auto& c :
       {Case{"none", "", "Filename: SAMPLE.VOC"}, Case{"some", "\x1b[F.1", "Filename: SAMPLE.VOC.1"},
        Case{"halfASequence", "ab\x1b[1;", "Filename: abMPLE.VOC"}}) {
    SCOPED_TRACE(c.name);
    auto result = runHeadless(c.keys);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, lines({{0, firstLines[0]}, {1, firstLines[1]}, {15, c.field}}));
  }
}

// The empty argument clears the default name, so the field holds just the 60 typed letters and one
// lost key would shorten the kept name. The second Enter accepts round 2 unchanged.
TEST(HeadlessFrontEnd, ALongTypeAheadLosesNoKey) {
  std::string name(60, 'n');
  auto result = runHeadless(name + "\r\r", {""});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Kept: [" + name + "]"), std::string::npos) << result.out;
}

using cli::Tmux;

TEST(TerminalFrontEnd, EditsTheFieldAsAPersonTypesInTmux) {
  if (Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal front end is not tested";
  cli::TempDir dir;
  auto output = dir / "output";
  Tmux tmux;
  // The demo starts on the first Enter, once the pane's output is being recorded; its exit
  // status is shown after it.
  tmux.run("new-session -d -x 80 -y 24 \"sh -c 'read go; LANG=C.UTF-8 " + demo +
           "; echo [exit \\$?]; exec sleep 60'\"");
  tmux.run("pipe-pane -o 'cat > " + output.string() + "'");
  tmux.keys("Enter");

  tmux.expectPaneLine("Filename: SAMPLE.VOC");
  // Column first, then row: "Filename: " takes ten columns, so the field starts at column 10.
  tmux.expectCursor(10, 15);
  tmux.keys("X");
  tmux.expectPaneLine("Filename: XAMPLE.VOC");
  tmux.expectCursor(11, 15);
  tmux.keys("End '!'");
  tmux.expectPaneLine("Filename: XAMPLE.VOC!");
  tmux.expectCursor(21, 15);
  tmux.keys("Home");
  tmux.expectCursor(10, 15);
  tmux.keys("IC A B");
  tmux.expectPaneLine("Filename: ABXAMPLE.VOC!");
  tmux.expectCursor(12, 15);
  tmux.keys("Right DC");
  tmux.expectPaneLine("Filename: ABXMPLE.VOC!");
  tmux.expectCursor(13, 15);
  tmux.keys("End Left Left Left Left C-End");
  tmux.expectPaneLine("Filename: ABXMPLE.");
  tmux.expectCursor(18, 15);
  // Backspace takes the dot that Ctrl-End left, so the kept name here is one character shorter
  // than in the headless test.
  tmux.keys("BSpace Enter");
  tmux.expectPaneLine("Round 1: 1 [ABXMPLE]");
  tmux.keys("Q Escape");
  tmux.expectPaneLine("Round 2: 0 [QBXMPLE]");

  // The program has ended and its last screen stays readable in the terminal.
  tmux.expectPaneLine("[exit 0]");
  tmux.expectPaneLine("Kept: [ABXMPLE]");
  tmux.expectPaneLine("Line editor demo");

  // The insert shape showed as a block cursor, the normal shape as an underline.
  std::ifstream recorded(output);
  std::stringstream bytes;
  bytes << recorded.rdbuf();
  std::string stream = bytes.str();
  auto underline = stream.find("\x1b[3 q");
  auto block = stream.find("\x1b[1 q");
  EXPECT_NE(underline, std::string::npos);
  // The last search starts at this position, so it means something only when the block shape was
  // found.
  ASSERT_NE(block, std::string::npos);
  EXPECT_LT(underline, block);
  EXPECT_NE(stream.find("\x1b[3 q", block), std::string::npos) << "the underline never came back";
}

// Status 130 is 128 plus 2, the number of SIGINT. The shell traps the signal with a command that
// does nothing instead of ignoring it, because a child inherits an ignored signal but gets a
// trapped one back at its default.
TEST(TerminalFrontEnd, CtrlCEndsTheRunWithStatus130AndLeavesTheScreenReadable) {
  if (Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal front end is not tested";
  Tmux tmux;
  // Like an interactive shell, the one that runs the demo outlives the Ctrl-C.
  tmux.run("new-session -d -x 80 -y 24 \"sh -c 'trap : INT; LANG=C.UTF-8 " + demo +
           "; echo [exit \\$?]; exec sleep 60'\"");
  // The field must be on show before any key is sent; a Ctrl-C during startup would test something
  // else.
  ASSERT_TRUE(tmux.expectPaneLine("Filename: SAMPLE.VOC"));
  tmux.keys("X");
  ASSERT_TRUE(tmux.expectPaneLine("Filename: XAMPLE.VOC"));
  tmux.keys("C-c");
  tmux.expectPaneLine("[exit 130]");
  tmux.expectPaneLine("Filename: XAMPLE.VOC");
  tmux.expectPaneLine("Line editor demo");
}

}  // namespace
