/*
 * Builds a voice block in the caller's memory while recording: start lays down an empty block, and
 * each append copies samples over the old terminator, then rewrites terminator and length behind
 * them. After a start that fails, append stores nothing and returns false.
 */
#include "pcmaudio/recorder.h"

#include <algorithm>
#include <cstring>

#include "common/voice_format.h"

namespace pcmaudio {

namespace {
constexpr std::uint8_t packUnsigned8 = 0;
// The NewVoice body: time constant, pack, then the samples.
constexpr std::size_t timeConstantAt = vox::blockHeadSize;
constexpr std::size_t packAt = timeConstantAt + 1;
constexpr std::size_t samplesAt = packAt + 1;
constexpr std::uint32_t fieldBytes = samplesAt - vox::blockHeadSize;
}  // namespace

std::uint8_t timeConstantFor(std::uint32_t rateHz) {
  if (rateHz == 0) return 0;
  // Adding half the rate rounds to the nearest microsecond: 22050 Hz gives 1011025 / 22050 = 45,
  // so the code is 211.
  const std::uint32_t period = (1000000 + rateHz / 2) / rateHz;
  if (period >= 256) return 0;
  // Above 2 MHz the period rounds to 0, and 256 - 0 would wrap to 0, the slowest code.
  if (period == 0) return 255;
  return static_cast<std::uint8_t>(256 - period);
}

bool Recorder::start(std::uint8_t* at, std::uint32_t roomBytes, std::uint32_t rateHz) {
  at_ = nullptr;
  capacity_ = samples_ = 0;
  if (at == nullptr || roomBytes < overheadBytes) return false;
  at_ = at;
  // The block length counts the two field bytes too, so they come off its limit. The check above
  // keeps the subtraction from wrapping.
  capacity_ = std::min(roomBytes - overheadBytes, vox::maxBlockLength - fieldBytes);
  at_[vox::blockField::type] = static_cast<std::uint8_t>(vox::BlockType::NewVoice);
  at_[timeConstantAt] = timeConstantFor(rateHz);
  at_[packAt] = packUnsigned8;
  writeLengthAndTerminator();
  return true;
}

bool Recorder::append(const std::uint8_t* samples, std::size_t count) {
  if (at_ == nullptr) return false;
  // Clipped before narrowing, so a huge count cannot wrap.
  const auto fit = static_cast<std::uint32_t>(std::min<std::size_t>(count, capacity_ - samples_));
  if (fit > 0) std::memcpy(at_ + samplesAt + samples_, samples, fit);
  samples_ += fit;
  writeLengthAndTerminator();
  return samples_ < capacity_;
}

void Recorder::writeLengthAndTerminator() {
  at_[samplesAt + samples_] = static_cast<std::uint8_t>(vox::BlockType::Terminator);
  vox::writeBlockLength(at_ + vox::blockField::length, fieldBytes + samples_);
}

}  // namespace pcmaudio
