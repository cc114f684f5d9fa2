// voxmake: makes a voice file from an audio file.
#include "common/program.h"
#include "voxmake/maker.h"

int main(int argc, char** argv) {
  return vox::withReportWritten("voxmake", voxmake::voxmakeMain(argc, argv));
}
