/*
 * Turns interleaved float frames into unsigned 8-bit samples, block by block. take() reduces a
 * block to one channel, applies the gain and resamples if the rates differ; round() then quantizes
 * and passes the result to the sink. The resampler, peaks and clip count carry over between
 * blocks, so a Conversion serves one pass, closed by finish(). Normalizing spends a separate pass
 * on measuring peaks.
 */
#include "voxmake/conversion.h"

#include <algorithm>
#include <cmath>

#include "common/voice_format.h"
#include "tools/levels.h"
#include "voxmake/source.h"

namespace voxmake {

namespace {

// A read's chunk: this many samples, whatever the channels.
constexpr std::size_t chunkSamples = 65536;

}  // namespace

std::uint8_t voiceSample(float value) { return vox::unsigned8Sample(tools::boundedSample(value)); }

std::size_t chunkFrames(int channels) {
  // Six channels give 65536 / 6 = 10922 frames. The floor of one matters because convertAll takes
  // a read of zero frames as the end.
  return std::max<std::size_t>(1, chunkSamples / static_cast<std::size_t>(std::max(channels, 1)));
}

Conversion::Conversion(int channels, Channel channel, double inputRateHz, double outputRateHz, double gain)
    : channels_(channels), channel_(channel), gain_(gain) {
  if (outputRateHz != inputRateHz) step_.emplace(inputRateHz, outputRateHz, 1);
}

void Conversion::take(const float* frames, std::size_t count, const SampleSink& sink) {
  mono_.resize(count);
  // A mono source has only index 0, even when Right is asked for.
  const int picked = channels_ == 1 || channel_ != Channel::Right ? 0 : 1;
  const auto gain = static_cast<float>(gain_);
  for (std::size_t i = 0; i < count; ++i) {
    const float* frame = frames + i * static_cast<std::size_t>(channels_);
    float value = frame[picked];
    if (channel_ == Channel::Mix && channels_ > 1) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c) sum += frame[c];
      value = sum / static_cast<float>(channels_);
    }
    // Bounded before the resampling step, whose filter would spread an infinity over its
    // neighbours.
    value *= gain;
    // While measuring, a NaN becomes silence too.
    mono_[i] = measuring_ && !std::isfinite(value) ? 0.0f : tools::boundedSample(value);
  }
  if (!step_) {
    round(mono_.data(), count, sink);
    return;
  }
  resampled_.clear();
  step_->process(mono_.data(), count, resampled_);
  round(resampled_.data(), resampled_.size(), sink);
}

void Conversion::finish(const SampleSink& sink) {
  if (!step_) return;
  resampled_.clear();
  step_->flush(resampled_);
  round(resampled_.data(), resampled_.size(), sink);
}

void Conversion::round(const float* values, std::size_t count, const SampleSink& sink) {
  out_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float value = values[i];
    highest_ = std::max(highest_, value);
    lowest_ = std::min(lowest_, value);
    const int step = vox::unsigned8Step(value);
    // Judged on the rounded step, so a value that still rounds to 255 is no clip.
    clipped_ += static_cast<std::uint64_t>(step < 0 || step > 255);
    out_[i] = static_cast<std::uint8_t>(std::clamp(step, 0, 255));
  }
  // The sink's pointer is into out_, which the next call overwrites.
  if (count > 0) sink(out_.data(), count);
}

std::uint64_t convertAll(Source& source, Conversion& conversion, const SampleSink& sink) {
  const std::size_t frames = chunkFrames(source.channels());
  std::vector<float> chunk(frames * static_cast<std::size_t>(source.channels()));
  std::uint64_t read = 0;
  for (;;) {
    const std::size_t got = source.read(chunk.data(), frames);
    if (got == 0) break;
    read += got;
    conversion.take(chunk.data(), got, sink);
  }
  conversion.finish(sink);
  return read;
}

std::optional<double> normalizingGain(Source& source, Channel channel, double inputRateHz,
                                      double outputRateHz) {
  // Measured after resampling, since the filter can overshoot the input's own peaks.
  Conversion measure(source.channels(), channel, inputRateHz, outputRateHz, 1.0);
  measure.leaveOutInfinities();
  convertAll(source, measure, [](const std::uint8_t*, std::size_t) {});
  if (!source.rewind()) return std::nullopt;
  // Full scale: 127 steps up, 128 down.
  double gain = 1.0;
  if (measure.highest() > 0 || measure.lowest() < 0) {
    // The tighter side wins: peaks of 0.5 and -0.8 allow about 1.98 and 1.25, so the gain is 1.25.
    // 1e30 stands for a side without a limit.
    gain = std::min(measure.highest() > 0 ? (127.0 / 128.0) / measure.highest() : 1e30,
                    measure.lowest() < 0 ? 1.0 / -measure.lowest() : 1e30);
  }
  return gain;
}

}  // namespace voxmake
