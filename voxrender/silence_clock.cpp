/*
 * Turns silences at their own rates into whole output frames.
 */
#include "voxrender/silence_clock.h"

#include <cmath>

namespace voxrender {

std::uint64_t SilenceClock::framesOf(double seconds, double outputRateHz) {
  return static_cast<std::uint64_t>(std::llround(seconds * outputRateHz));
}

std::uint64_t SilenceClock::add(std::uint64_t frames, double rateHz) {
  time_.add(frames, rateHz);
  const std::uint64_t total = framesOf(time_.seconds(), outputRateHz_);
  // Rounding the running total keeps errors from piling up: three silences of 1.4 frames give 1, 2
  // and 1.
  const std::uint64_t more = total > written_ ? total - written_ : 0;
  written_ += more;
  return more;
}

}  // namespace voxrender
