/*
 * Builds a voice block in memory that the caller provides: start lays down an empty one, and
 * append copies samples over the old terminator, then rewrites terminator and length.
 */
#include "pcmaudio/recorder.h"

#include <algorithm>
#include <cstring>

#include "common/voice_format.h"

namespace pcmaudio {

namespace {
// The NewVoice body: time constant, pack, then the samples.
constexpr std::size_t timeConstantAt = vox::blockHeadSize;
constexpr std::size_t packAt = timeConstantAt + 1;
constexpr std::size_t samplesAt = packAt + 1;
constexpr std::uint32_t fieldBytes = samplesAt - vox::blockHeadSize;
}  // namespace

bool Recorder::start(std::uint8_t* at, std::uint32_t roomBytes, std::uint32_t rateHz) {
  // Cleared first, so that after a failed start append refuses samples and full() is true.
  at_ = nullptr;
  capacity_ = samples_ = 0;
  if (at == nullptr || roomBytes < overheadBytes) return false;
  at_ = at;
  // The block's length counts the two fields too, so they come off its limit; a room of
  // overheadBytes + 100 leaves 100 samples.
  capacity_ = std::min(roomBytes - overheadBytes, vox::maxBlockLength - fieldBytes);
  at_[vox::blockField::type] = static_cast<std::uint8_t>(vox::BlockType::NewVoice);
  at_[timeConstantAt] = vox::timeConstantOfNearestPeriod(rateHz);
  at_[packAt] = vox::pack::unsigned8;
  writeLengthAndTerminator();
  return true;
}

bool Recorder::append(const std::uint8_t* samples, std::size_t count) {
  if (at_ == nullptr) return false;
  const auto fit = static_cast<std::uint32_t>(std::min<std::size_t>(count, capacity_ - samples_));
  if (fit > 0) std::memcpy(at_ + samplesAt + samples_, samples, fit);
  samples_ += fit;
  writeLengthAndTerminator();
  // False already on the batch that exactly fills the room; with 90 of 100 stored, 20 more add 10
  // and end it.
  return samples_ < capacity_;
}

void Recorder::writeLengthAndTerminator() {
  at_[samplesAt + samples_] = static_cast<std::uint8_t>(vox::BlockType::Terminator);
  vox::writeBlockLength(at_ + vox::blockField::length, fieldBytes + samples_);
}

}  // namespace pcmaudio
