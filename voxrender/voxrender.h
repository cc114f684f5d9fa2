// voxrender: renders voice files to WAV, FLAC, AIFF or Ogg files through the driver's block
// player, markers as cue points and endless loops as sampler loops; or, with --info, prints
// what a render would hold.
#pragma once

namespace voxrender {

// The whole run. Exit status: 0 every input rendered clean; 1 rendered with warnings, or some
// inputs failed; 2 a usage error, or nothing rendered.
int voxrenderMain(int argc, char** argv);

}  // namespace voxrender
