#include "pcmaudio/recorder.h"

#include <algorithm>
#include <cstring>

#include "common/voice_format.h"

namespace pcmaudio {

namespace {
constexpr std::uint8_t packUnsigned8 = 0;
}  // namespace

std::uint8_t timeConstantFor(std::uint32_t rateHz) {
  if (rateHz == 0) return 0;
  const std::uint32_t period = (1000000 + rateHz / 2) / rateHz;
  if (period >= 256) return 0;
  if (period == 0) return 255;
  return static_cast<std::uint8_t>(256 - period);
}

bool Recorder::start(std::uint8_t* at, std::uint32_t roomBytes, std::uint32_t rateHz) {
  at_ = nullptr;
  capacity_ = samples_ = 0;
  if (at == nullptr || roomBytes < overheadBytes) return false;
  at_ = at;
  capacity_ = std::min(roomBytes - overheadBytes, vox::maxBlockLength - 2);
  at_[0] = static_cast<std::uint8_t>(vox::BlockType::NewVoice);
  at_[4] = timeConstantFor(rateHz);
  at_[5] = packUnsigned8;
  writeLengthAndTerminator();
  return true;
}

bool Recorder::append(const std::uint8_t* samples, std::size_t count) {
  if (at_ == nullptr) return false;
  const auto fit = static_cast<std::uint32_t>(std::min<std::size_t>(count, capacity_ - samples_));
  if (fit > 0) std::memcpy(at_ + 6 + samples_, samples, fit);
  samples_ += fit;
  writeLengthAndTerminator();
  return samples_ < capacity_;
}

void Recorder::writeLengthAndTerminator() {
  at_[6 + samples_] = 0;
  vox::writeBlockLength(at_ + 1, 2 + samples_);
}

}  // namespace pcmaudio
