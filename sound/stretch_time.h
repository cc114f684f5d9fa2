// The time that the block player's stretches take as the driver plays them: the rate a stretch
// plays at, and the time of silences summed across rates. The renderer's plan, the maker's
// voice input and the web page's render all place their points on this one time line.
#pragma once

#include <cstdint>

#include "common/voice_format.h"
#include "sound/block_player.h"

namespace sound {

// The fastest rate the driver plays a stretch at: the fastest a time constant codes (1 MHz).
constexpr double fastestPlayedRateHz = vox::highestTimeConstantRateHz;

// The rate a stretch plays at: its own, or the fastest when it claims more.
double playedRateHz(const Stretch& stretch);

// The time of the silences so far. Frames of one rate in a row are summed as frames, so that
// the time is the same however the stretches were cut into reads.
class SilenceTime {
 public:
  void add(std::uint64_t frames, double rateHz);
  double seconds() const;

 private:
  double before_ = 0;  // of the runs at other rates
  std::uint64_t frames_ = 0;
  double rateHz_ = 0;
};

// A place on the time line: the frames of sound so far, their time, and the time of the
// silence so far.
struct TimelinePosition {
  std::uint64_t soundFrames = 0;
  double soundSeconds = 0;
  SilenceTime silence;
  double seconds() const { return soundSeconds + silence.seconds(); }
};

}  // namespace sound
