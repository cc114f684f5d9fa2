// VOXCAT: joins voice files and switch-made blocks into one target voice file.
#include <cstdio>
#include <string>
#include <vector>

#include "voxcat/joiner.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  int status = voxcat::mainRoutine(arguments);
  // The report is the only account of what happened: losing it is a failure of its own.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("voxcat: cannot write to standard output\n", stderr);
    return status == 0 ? 1 : status;
  }
  return status;
}
