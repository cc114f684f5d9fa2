#include "pcmaudio/resampler.h"

#include <cmath>

namespace pcmaudio {

Resampler::Fetch Resampler::advance(BlockPlayer& player) {
  if (chunkNext_ == chunkCount_) {
    chunkCount_ = player.read(chunk_, chunkFrames, chunkStretch_);
    chunkNext_ = 0;
    if (chunkCount_ == 0) return player.ended() ? Fetch::Ended : Fetch::NotNow;
  }
  double value;
  if (chunkStretch_.channels == 2) {
    value = (chunk_[2 * chunkNext_] + chunk_[2 * chunkNext_ + 1]) / 2.0;
  } else {
    value = chunk_[chunkNext_];
  }
  ++chunkNext_;
  previous_ = primed_ ? current_ : value;
  step_ = primed_ ? currentStep_ : chunkStretch_.rateHz / outputRateHz_;
  current_ = value;
  currentStep_ = chunkStretch_.rateHz / outputRateHz_;
  primed_ = true;
  return Fetch::Got;
}

bool Resampler::render(BlockPlayer& player, std::int16_t* out, std::size_t frames) {
  std::size_t i = 0;
  while (i < frames && !drained_) {
    while (phase_ >= 1.0 && !drained_) {
      if (draining_) {
        drained_ = true;
        break;
      }
      Fetch fetched = advance(player);
      if (fetched == Fetch::NotNow) {
        for (; i < frames; ++i) out[i] = 0;
        return true;
      }
      if (fetched == Fetch::Ended) {
        if (!primed_) {
          drained_ = true;
          break;
        }
        // The last frame still gets its own period.
        draining_ = true;
        previous_ = current_;
        step_ = currentStep_;
      }
      phase_ -= 1.0;
    }
    if (drained_) break;
    out[i++] = static_cast<std::int16_t>(std::lround(previous_ + (current_ - previous_) * phase_));
    phase_ += step_;
  }
  for (; i < frames; ++i) out[i] = 0;
  return !drained_;
}

}  // namespace pcmaudio
