#include "voxrender/silence_clock.h"

#include <cmath>

namespace voxrender {

void SilenceTime::add(std::uint64_t frames, double rateHz) {
  if (rateHz != rateHz_) {
    before_ = seconds();
    frames_ = 0;
    rateHz_ = rateHz;
  }
  frames_ += frames;
}

double SilenceTime::seconds() const {
  return frames_ == 0 ? before_ : before_ + static_cast<double>(frames_) / rateHz_;
}

std::uint64_t SilenceClock::framesOf(double seconds, double outputRateHz) {
  return static_cast<std::uint64_t>(std::llround(seconds * outputRateHz));
}

std::uint64_t SilenceClock::add(std::uint64_t frames, double rateHz) {
  time_.add(frames, rateHz);
  const std::uint64_t total = framesOf(time_.seconds(), outputRateHz_);
  const std::uint64_t more = total > written_ ? total - written_ : 0;
  written_ += more;
  return more;
}

}  // namespace voxrender
