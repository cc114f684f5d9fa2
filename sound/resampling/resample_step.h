// The tool set's one resampling step: libsoxr at high quality (band-limited, images and
// aliases at or below -100 dB, flat to 91 % of the lower Nyquist frequency). Live playback,
// the renderer and the maker all resample through it, so that they give the same sound.
//
// The filter's delay is trimmed: output frame k is the input at time k / outputRateHz, and
// once flushed, n input frames have given round(n * outputRateHz / inputRateHz) output frames.
// Samples are interleaved floats, full scale +-1.0.
#pragma once

#include <cstddef>
#include <vector>

struct soxr;  // libsoxr's state, opaque here

namespace sound {

class ResampleStep {
 public:
  // Rates must be positive and channels 1 or 2; ok() tells whether the library took them.
  ResampleStep(double inputRateHz, double outputRateHz, int channels);
  ~ResampleStep();
  ResampleStep(ResampleStep&& other) noexcept;
  ResampleStep& operator=(ResampleStep&& other) noexcept;
  ResampleStep(const ResampleStep&) = delete;
  ResampleStep& operator=(const ResampleStep&) = delete;

  bool ok() const { return state_ != nullptr; }
  double inputRateHz() const { return inputRateHz_; }
  double outputRateHz() const { return outputRateHz_; }
  int channels() const { return channels_; }

  // Takes up to `inFrames` frames and writes up to `outFrames`; `inUsed` tells how many were
  // taken. Returns the frames written. Bounded work: nothing is allocated once started.
  std::size_t process(const float* in, std::size_t inFrames, std::size_t& inUsed, float* out,
                      std::size_t outFrames);
  // After the last input: writes up to `outFrames` of what the filter still holds (its tail).
  // Returns 0 once all of it is out.
  std::size_t drain(float* out, std::size_t outFrames);

  // The same, appending to a vector.
  void process(const float* in, std::size_t frames, std::vector<float>& out);
  void flush(std::vector<float>& out);

  // Output frames the filter holds back at this moment (its delay, at the output rate).
  double delayFrames() const;
  // Forgets all input: the next frame starts a new signal.
  void clear();

 private:
  void release();

  ::soxr* state_ = nullptr;
  double inputRateHz_ = 0;
  double outputRateHz_ = 0;
  int channels_ = 1;
};

// A whole signal at once.
std::vector<float> resample(const std::vector<float>& in, int channels, double inputRateHz,
                            double outputRateHz);

}  // namespace sound
