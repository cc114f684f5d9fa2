// VOXCAT: joins voice files and switch-made blocks into one target voice file.
#include "common/program.h"
#include "voxcat/joiner.h"

// The report is the only account of what happened: losing it is a failure of its own.
int main(int argc, char** argv) { return vox::withReportWritten("voxcat", voxcat::voxcatMain(argc, argv)); }
