// Runs the sample program on the host's PC: its text screen and keyboard shown and fed by a
// terminal, or run headless for scripts and tests.
//
//  - Terminal (standard input and output are both terminals): an ncurses front end shows the
//    active display page (attribute colours, the cursor, its shape as the terminal's cursor
//    style where the terminal has one: underline for the normal shape, a block for the insert
//    shape) and turns typed keys into BIOS key codes (terminal/key_decoder.h). It runs on a thread
//    of its own, so whatever the program writes is on the terminal within a frame (about 10
//    ms), also while the program is busy. Ctrl-L repaints the terminal and is no key of the
//    program's. In an 80 x 24 terminal the 25th row is not shown; in a smaller one the last
//    row shows a notice with the size needed until the window is large enough. Whatever
//    reaches standard error meanwhile (the audio library's log lines) is held back and
//    written out after the terminal has been given back. At the end the terminal is restored
//    (its cursor style too) and the last screen is printed into it. When the terminal cannot
//    be used (an unknown TERM, or one without cursor addressing or clear, such as dumb),
//    standard error says why and the run goes on headless.
//  - Headless (otherwise): keys come from standard input through the same decoder, as they
//    arrive. When the program ends, the screen is printed to standard output as 25 lines with
//    trailing blanks cut. When the keys run out while the program waits for one, the run ends
//    there: the screen is printed and the status is vox::exitStatus::inputEnded.
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP end a run in either front end at the program's next wait
// or poll for a key, or half a second later if the program does not come to one (it is stuck
// in a file operation): the status is 128 + the signal. Words from the host itself
// (hostNotice, host/console.h) go to standard error after the end.
//
// The run begins in the PC's power-on state: mode 3, blank pages, cursor shape 06h-07h, an
// empty type-ahead buffer. While the program waits for a key and the input has ended, the
// keyboard throws host::InputEnded (host/bios_keyboard.h); runProgram catches it, the end
// signals' Interrupted, and any other exception (reported on standard error, status 1), so
// nothing escapes it. When the host ends a program so (its keys ran out, a signal came), it
// does what DOS does for a program that it ends: it stops the bound drivers
// (host/far_call.h) and frees the memory blocks the program still holds, the newest first.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "common/program.h"

namespace terminal {

// The one entry signature of the programs (common/program.h).
using vox::ProgramMain;

// Picks the terminal or headless front end as above, runs `program` and returns its status.
int runProgram(int argc, char** argv, ProgramMain program);

enum class FrontEndKind { Terminal, Headless };
struct RunOptions {
  FrontEndKind frontEnd = FrontEndKind::Headless;
  int inputFd = 0;             // where keys come from
  std::FILE* output = stdout;  // where the headless screen goes
};
int runProgram(int argc, char** argv, ProgramMain program, const RunOptions& options);

// The active page as text: 25 lines, each ending in "\n", trailing blanks cut; characters
// above 7Fh and below 20h in UTF-8 as the PC shows them, 00h as a blank.
std::string screenText();

}  // namespace terminal
