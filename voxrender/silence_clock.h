// The time line of silence in a render: silences at their own rates, summed as time, and the
// zeros that a one-rate render writes for them.
#pragma once

#include <cstdint>

#include "sound/stretch_time.h"

namespace voxrender {

using sound::SilenceTime;

// Where a one-rate render puts the zeros of a silence stretch: each silence lasts its own
// length at the output rate, rounded on the time line of all silences so far (as the plan
// places the markers).
class SilenceClock {
 public:
  explicit SilenceClock(double outputRateHz) : outputRateHz_(outputRateHz) {}
  // Output frames for `frames` frames of silence at `rateHz`.
  std::uint64_t add(std::uint64_t frames, double rateHz);
  // The output frames of a silence time.
  static std::uint64_t framesOf(double seconds, double outputRateHz);

 private:
  double outputRateHz_;
  SilenceTime time_;
  std::uint64_t written_ = 0;
};

}  // namespace voxrender
