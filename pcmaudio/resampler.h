// Turns the block player's stretches (any rate, mono or stereo) into the output device's
// mono stream at its own rate, by linear interpolation between neighbouring source frames.
// Stereo frames are mixed down to their mean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcmaudio/block_player.h"

namespace pcmaudio {

class Resampler {
 public:
  explicit Resampler(int outputRateHz = 44100) : outputRateHz_(outputRateHz) {}

  // Fills `frames` output samples from `player`; once the player has ended and its last frame
  // has been played out, the rest is silence and the result is false.
  bool render(BlockPlayer& player, std::int16_t* out, std::size_t frames);

  int outputRateHz() const { return outputRateHz_; }

 private:
  enum class Fetch { Got, Ended, NotNow };
  Fetch advance(BlockPlayer& player);

  static constexpr std::size_t chunkFrames = 256;
  int outputRateHz_;
  std::int16_t chunk_[chunkFrames * 2] = {};
  std::size_t chunkCount_ = 0;
  std::size_t chunkNext_ = 0;
  Stretch chunkStretch_;
  bool primed_ = false;
  bool draining_ = false;
  bool drained_ = false;
  double previous_ = 0;
  double current_ = 0;
  double currentStep_ = 0;  // source frames per output frame, for the current frame
  double step_ = 0;         // the same, for the interval now interpolated
  double phase_ = 1.0;      // position between previous_ (0) and current_ (1)
};

}  // namespace pcmaudio
