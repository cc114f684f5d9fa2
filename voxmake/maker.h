// voxmake: makes a voice file from an audio file. The main routine prints its own messages
// (`voxmake: file: what went wrong` on standard error, the chosen rate on standard output)
// and returns the exit status: vox::exitStatus::clean when the file was written and nothing
// reported, reported when it was written with warnings, notRun for a usage error or when no
// file was written.
#pragma once

namespace voxmake {

int voxmakeMain(int argc, char** argv);

}  // namespace voxmake
