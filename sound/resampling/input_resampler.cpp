#include "sound/resampling/input_resampler.h"

#include <algorithm>
#include <cmath>

namespace sound {

std::uint8_t unsigned8From(float sample) {
  if (std::isnan(sample)) return 128;  // a device's garbage is silence
  const float level = std::clamp(std::nearbyint(sample * 128.0f), -128.0f, 127.0f);
  return static_cast<std::uint8_t>(static_cast<int>(level) + 128);
}

InputResampler::InputResampler(double deviceRateHz, double recordingRateHz)
    : step_(deviceRateHz, recordingRateHz, 1) {}

const std::vector<std::uint8_t>& InputResampler::convert(const float* samples, std::size_t frames) {
  resampled_.clear();
  step_.process(samples, frames, resampled_);
  out_.resize(resampled_.size());
  std::transform(resampled_.begin(), resampled_.end(), out_.begin(), unsigned8From);
  return out_;
}

}  // namespace sound
