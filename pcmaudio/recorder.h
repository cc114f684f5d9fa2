// The recorder: stores input samples as one NewVoice block (type 1, 24-bit length, time
// constant, pack 0, samples) followed by a terminator byte. The length and the terminator are
// brought up to date with every batch of samples, so the block is well formed at any moment.
// The time constant is the one of the nearest whole period (vox::timeConstantOfNearestPeriod).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/voice_format.h"

namespace pcmaudio {

class Recorder {
 public:
  // Head, the two fields and the terminator.
  static constexpr std::uint32_t overheadBytes = vox::blockHeadSize + 2 + vox::terminatorSize;

  // Writes an empty block and its terminator into the `roomBytes` at `at`; false (nothing
  // written) when the room cannot hold them.
  bool start(std::uint8_t* at, std::uint32_t roomBytes, std::uint32_t rateHz);
  // Appends what fits of `count` samples; false once the room is full.
  bool append(const std::uint8_t* samples, std::size_t count);
  std::uint32_t samples() const { return samples_; }
  bool full() const { return samples_ == capacity_; }

 private:
  void writeLengthAndTerminator();

  std::uint8_t* at_ = nullptr;
  std::uint32_t capacity_ = 0;  // samples
  std::uint32_t samples_ = 0;
};

}  // namespace pcmaudio
