/*
 * Caps stretch rates and totals silence as finished seconds plus one open run.
 */
#include "sound/stretch_time.h"

#include <algorithm>

namespace sound {

double playedRateHz(const Stretch& stretch) { return std::min(stretch.rateHz, fastestPlayedRateHz); }

void SilenceTime::add(std::uint64_t frames, double rateHz) {
  if (rateHz != rateHz_) {
    // Must precede the resets, since seconds() reads both fields.
    before_ = seconds();
    frames_ = 0;
    rateHz_ = rateHz;
  }
  frames_ += frames;
}

double SilenceTime::seconds() const {
  // Avoids 0 / 0 before the first add.
  return frames_ == 0 ? before_ : before_ + static_cast<double>(frames_) / rateHz_;
}

}  // namespace sound
