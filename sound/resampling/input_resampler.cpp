/*
 * Runs each block through one stateful step, then turns the floats into bytes in a buffer that the
 * next call overwrites.
 */
#include "sound/resampling/input_resampler.h"

#include <algorithm>

#include "common/voice_format.h"

namespace sound {

InputResampler::InputResampler(double deviceRateHz, double recordingRateHz)
    : step_(deviceRateHz, recordingRateHz, 1) {}

const std::vector<std::uint8_t>& InputResampler::convert(const float* samples, std::size_t frames) {
  // The step appends, so the previous call's samples must go first.
  resampled_.clear();
  step_.process(samples, frames, resampled_);
  out_.resize(resampled_.size());
  std::transform(resampled_.begin(), resampled_.end(), out_.begin(), vox::unsigned8Sample);
  return out_;
}

}  // namespace sound
