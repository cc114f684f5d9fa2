// voxmake: makes a voice file from an audio file.
#include "voxmake/maker.h"

int main(int argc, char** argv) { return voxmake::voxmakeMain(argc, argv); }
