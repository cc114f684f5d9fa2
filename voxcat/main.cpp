// VOXCAT: joins voice files and switch-made blocks into one target voice file.
#include <csignal>

#include "common/program.h"
#include "voxcat/joiner.h"

int main(int argc, char** argv) {
  // A reader of the report that goes away (`| head -1`) must not cut the join short and leave a
  // broken target: the write fails instead, the target is finished, and the lost report is
  // reported, whatever this process inherited for the signal.
  std::signal(SIGPIPE, SIG_IGN);
  // The report is the only account of what happened: losing it is a failure of its own.
  return vox::withReportWritten("voxcat", voxcat::voxcatMain(argc, argv));
}
