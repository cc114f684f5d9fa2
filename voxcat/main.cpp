// VOXCAT: joins voice files and switch-made blocks into one target voice file.
#include <cstdio>

#include "voxcat/joiner.h"

int main(int argc, char** argv) {
  int status = voxcat::voxcatMain(argc, argv);
  // The report is the only account of what happened: losing it is a failure of its own.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("voxcat: cannot write to standard output\n", stderr);
    return status == vox::exitStatus::clean ? vox::exitStatus::reported : status;
  }
  return status;
}
