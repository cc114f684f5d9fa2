// A recording's input on its way in: mono samples at the input device's rate, resampled to the
// recording's rate by the tool set's one resampling step (whose filter keeps out what would
// alias) and stored as unsigned 8-bit samples, rounded to the nearest step (vox::unsigned8Sample).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/resampling/resample_step.h"

namespace sound {

class InputResampler {
 public:
  InputResampler(double deviceRateHz, double recordingRateHz);

  bool ok() const { return step_.ok(); }
  // Takes `frames` samples (full scale +-1.0) and returns the recording's samples that they
  // complete; what the filter still holds comes with later input.
  const std::vector<std::uint8_t>& convert(const float* samples, std::size_t frames);

 private:
  ResampleStep step_;
  std::vector<float> resampled_;
  std::vector<std::uint8_t> out_;
};

}  // namespace sound
