/*
 * Plays the part of a sound device that runs nothing by itself: openings keep the callbacks, and
 * pulls and pushes run them on the calling thread. One mutex guards the options, callbacks and
 * counts. It stays held while a callback runs, so a close waits for that callback, and a callback
 * must not call the device.
 */
#include "pcmaudio/audio_device.h"

namespace pcmaudio {

int ManualAudioDevice::openOutput(OutputCallback callback) {
  std::lock_guard lock(mutex_);
  if (!options_.outputOpens) return 0;
  output_ = std::move(callback);
  ++outputOpenings_;
  return options_.outputRateHz;
}

void ManualAudioDevice::closeOutput() {
  std::lock_guard lock(mutex_);
  output_ = nullptr;
}

bool ManualAudioDevice::openInput(int rateHz, InputCallback callback) {
  std::lock_guard lock(mutex_);
  if (!options_.inputOpens) return false;
  input_ = std::move(callback);
  inputRateHz_ = rateHz;
  // Fixed for the whole opening, whatever reconfigure does later: asked for 11025, option 0 opens
  // at 11025 and option 48000 at 48000.
  openedInputRateHz_ = options_.inputRateHz > 0 ? options_.inputRateHz : rateHz;
  return true;
}

void ManualAudioDevice::closeInput() {
  std::lock_guard lock(mutex_);
  input_ = nullptr;
}

std::vector<std::int16_t> ManualAudioDevice::pullOutput(std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (!output_) return {};
  std::vector<std::int16_t> samples(frames * sound::outputChannels);
  output_(samples.data(), frames);
  return samples;
}

bool ManualAudioDevice::pushInput(const std::vector<std::uint8_t>& samples) {
  std::vector<float> levels(samples.size());
  // Centred on 128: 0 becomes -1.0, 128 becomes 0 and 255 becomes 0.9921875.
  for (std::size_t i = 0; i < samples.size(); ++i) levels[i] = (samples[i] - 128) / 128.0f;
  // mutex_ is not held here, as pushInputSamples locks it and it is not recursive.
  return pushInputSamples(levels);
}

bool ManualAudioDevice::pushInputSamples(const std::vector<float>& samples) {
  std::lock_guard lock(mutex_);
  if (!input_) return false;
  input_(samples.data(), samples.size(), openedInputRateHz_);
  return true;
}

bool ManualAudioDevice::outputCanRest() const {
  std::lock_guard lock(mutex_);
  return options_.outputCanRest;
}

void ManualAudioDevice::reconfigure(Options options) {
  std::lock_guard lock(mutex_);
  // Open streams keep their callbacks, but outputCanRest answers by the new options at once.
  options_ = options;
}

bool ManualAudioDevice::outputOpen() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(output_);
}

int ManualAudioDevice::outputOpenings() const {
  std::lock_guard lock(mutex_);
  return outputOpenings_;
}

bool ManualAudioDevice::inputOpen() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(input_);
}

int ManualAudioDevice::inputRateHz() const {
  std::lock_guard lock(mutex_);
  return inputRateHz_;
}

}  // namespace pcmaudio
