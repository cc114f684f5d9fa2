// The stream the driver's sound is mixed into: the rate it asks the host's output for (a
// device may open another) and its layout, interleaved stereo, left first. The off-line tools
// mix into the same layout at a rate of their own.
#pragma once

namespace sound {

constexpr int outputRateHz = 44100;
constexpr int outputChannels = 2;

}  // namespace sound
