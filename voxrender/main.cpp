// voxrender: voice files rendered to audio files as the driver plays them.
#include "voxrender/voxrender.h"

int main(int argc, char** argv) { return voxrender::voxrenderMain(argc, argv); }
