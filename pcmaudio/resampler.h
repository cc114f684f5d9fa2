// Turns the block player's stretches (any rate, mono or stereo) into the output device's
// mono stream at its own rate, by linear interpolation from each source frame towards the
// next. Every source frame sounds for its own period, 1 / its rate. Stereo frames are mixed
// down to their mean.
//
// One call's work is bounded, since it runs on the device thread with the driver held: a
// source faster than 1 MHz (the fastest a time constant codes) plays at 1 MHz, and once a
// call has walked maxBlocksPerCall blocks the rest of it is silence, the player's position kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcmaudio/audio_device.h"
#include "pcmaudio/block_player.h"

namespace pcmaudio {

class Resampler {
 public:
  explicit Resampler(int outputRateHz = pcmaudio::outputRateHz) : outputRateHz_(outputRateHz) {}

  // Fills `frames` output samples from `player`; once the player has ended and its last frame
  // has sounded, the rest is silence and the result is false.
  bool render(BlockPlayer& player, std::int16_t* out, std::size_t frames);

  int outputRateHz() const { return outputRateHz_; }

 private:
  enum class Fetch { Got, Ended, NotNow };
  struct Frame {
    double value = 0;
    double step = 0;  // source frames per output frame
  };
  Fetch fetch(BlockPlayer& player, Frame& frame);

  static constexpr std::size_t chunkFrames = 256;
  static constexpr double maxSourceRateHz = 1000000.0;
  static constexpr std::uint64_t maxBlocksPerCall = 4096;
  int outputRateHz_;
  std::int16_t chunk_[chunkFrames * 2] = {};
  std::size_t chunkCount_ = 0;
  std::size_t chunkNext_ = 0;
  Stretch chunkStretch_;
  bool sourceEnded_ = false;
  bool drained_ = false;
  bool haveNow_ = false;
  bool haveNext_ = false;
  Frame now_;         // the frame sounding
  Frame next_;        // the one after it
  double phase_ = 0;  // position from now_ (0) towards next_ (1)
  std::uint64_t blocksAtCallStart_ = 0;
};

}  // namespace pcmaudio
