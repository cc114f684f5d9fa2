// VOXLINT: checks one voice file and prints the walk of its blocks on standard output.
#include "common/program.h"
#include "voxlint/checker.h"

int main(int argc, char** argv) {
  return vox::withReportWritten("voxlint", voxlint::voxlintMain(argc, argv));
}
