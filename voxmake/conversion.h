// The sound of a source made into the voice file's samples: one channel of it (or the mix),
// the gain, the tool set's resampling step to the voice's rate where that differs, and the
// rounding to unsigned 8-bit without dither. What falls beyond full scale is clipped and
// counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sound/resampling/resample_step.h"
#include "voxmake/options.h"

namespace voxmake {

class Source;

// One sample of the voice file for a sample at full scale +-1.0: rounded, clipped to 0..255.
std::uint8_t voiceSample(float value);

using SampleSink = std::function<void(const std::uint8_t* samples, std::size_t count)>;

class Conversion {
 public:
  Conversion(int channels, Channel channel, double inputRateHz, double outputRateHz, double gain);

  // `frames` interleaved frames of the source.
  void take(const float* frames, std::size_t count, const SampleSink& sink);
  // After the last frame: what the resampling step still holds.
  void finish(const SampleSink& sink);

  // For a measure of the peak: an infinite sample counts as silence, not as full scale.
  void leaveOutInfinities() { measuring_ = true; }

  std::uint64_t clipped() const { return clipped_; }
  // The highest and the lowest value before rounding.
  float highest() const { return highest_; }
  float lowest() const { return lowest_; }

 private:
  void round(const float* values, std::size_t count, const SampleSink& sink);

  int channels_;
  Channel channel_;
  double gain_;
  bool measuring_ = false;
  std::optional<sound::ResampleStep> step_;
  std::vector<float> mono_;
  std::vector<float> resampled_;
  std::vector<std::uint8_t> out_;
  std::uint64_t clipped_ = 0;
  float highest_ = 0;
  float lowest_ = 0;
};

// Frames a read takes of a source of `channels`: a chunk counted in samples.
std::size_t chunkFrames(int channels);

// Runs the whole of `source` through `conversion` into `sink`; returns the frames read.
std::uint64_t convertAll(Source& source, Conversion& conversion, const SampleSink& sink);

// The gain that brings the peak of what `source` gives through a conversion to `outputRateHz`
// to full scale (1 when it is silent). Reads the source once and rewinds it; none when it
// cannot go back.
std::optional<double> normalizingGain(Source& source, Channel channel, double inputRateHz,
                                      double outputRateHz);

}  // namespace voxmake
