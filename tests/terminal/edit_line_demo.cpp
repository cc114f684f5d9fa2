// A small program that hosts the line editor under the real front ends, for the terminal
// and headless tests: two rounds of editing a file name on the message line, each result
// shown below it.
#include <cstdio>
#include <cstring>

#include "host/console.h"
#include "terminal/terminal.h"
#include "voxdemo/line_editor.h"
#include "voxdemo/services.h"

namespace {

int editTwice(int argc, char** argv) {
  voxdemo::setVideoMode(3);
  host::standardPrintf("Line editor demo\n\tfield word 75 at row 15, column 10\n");
  char name[80] = "SAMPLE.VOC";
  if (argc > 1) std::snprintf(name, sizeof name, "%s", argv[1]);
  for (std::uint16_t round = 0; round < 2; ++round) {
    char edited[80];
    std::memcpy(edited, name, sizeof edited);
    voxdemo::clearMessageLine();
    host::standardPrintf("Filename: ");
    std::uint16_t result = voxdemo::editLine(edited, 75);
    if (result == 1) std::memcpy(name, edited, sizeof name);
    voxdemo::setCursor(static_cast<std::uint16_t>(0x1100 + (round << 8)), 0);
    host::consolePrintf("Round %u: %u [%s]", round + 1u, result, edited);
  }
  voxdemo::setCursor(0x1400, 0);
  host::standardPrintf("Kept: [%s]\n", name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return terminal::runProgram(argc, argv, editTwice); }
