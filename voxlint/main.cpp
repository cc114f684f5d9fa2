// VOXLINT: checks one voice file and prints the walk of its blocks on standard output.
#include <cstdio>

#include "voxlint/checker.h"

int main(int argc, char** argv) {
  int status = voxlint::voxlintMain(argc, argv);
  if (std::ferror(stdout)) {
    std::fputs("voxlint: cannot write to standard output\n", stderr);
    return status == vox::exitStatus::clean ? vox::exitStatus::reported : status;
  }
  return status;
}
