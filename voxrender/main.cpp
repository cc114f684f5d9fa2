// voxrender: voice files rendered to audio files as the driver plays them.
#include "common/program.h"
#include "voxrender/voxrender.h"

// With --info the report is standard output: losing it is a failure of its own.
int main(int argc, char** argv) {
  return vox::withReportWritten("voxrender", voxrender::voxrenderMain(argc, argv));
}
