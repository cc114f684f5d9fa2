// VOXLINT: checks one voice file and prints the walk of its blocks on standard output.
#include <cstdio>

#include "voxlint/checker.h"

namespace {
// Large output chunks: a file of many small blocks prints a line for each.
char outputBuffer[1 << 16];
}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  int status = voxlint::runChecker(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("voxlint: cannot write to standard output\n", stderr);
    return status == voxlint::exitClean ? voxlint::exitReported : status;
  }
  return status;
}
