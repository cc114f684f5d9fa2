/*
 * Wraps one libsoxr state that each object owns alone: the constructor creates it, a move hands it
 * over and release deletes it. Input goes through process until it is used up, then drain or flush
 * takes out the tail; clear comes before another signal. A null state marks a failed or moved-from
 * object, which gives no frames.
 */
#include "sound/resampling/resample_step.h"

#include <soxr.h>

#include <utility>

namespace sound {

ResampleStep::ResampleStep(double inputRateHz, double outputRateHz, int channels)
    : inputRateHz_(inputRateHz), outputRateHz_(outputRateHz), channels_(channels) {
  // Written as !(rate > 0) so that a NaN rate is turned away too; state_ then stays null and ok()
  // is false.
  if (!(inputRateHz > 0) || !(outputRateHz > 0) || channels < 1 || channels > 2) return;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the work stays on the caller's thread, and the result never depends on timing.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  state_ = soxr_create(inputRateHz, outputRateHz, static_cast<unsigned>(channels), &error, &io, &quality,
                       &runtime);
  if (error != nullptr) release();
}

ResampleStep::~ResampleStep() { release(); }

ResampleStep::ResampleStep(ResampleStep&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)),
      inputRateHz_(other.inputRateHz_),
      outputRateHz_(other.outputRateHz_),
      channels_(other.channels_) {}

ResampleStep& ResampleStep::operator=(ResampleStep&& other) noexcept {
  if (this != &other) {
    // The state held so far has to be deleted before its pointer is overwritten, or it would leak.
    release();
    state_ = std::exchange(other.state_, nullptr);
    inputRateHz_ = other.inputRateHz_;
    outputRateHz_ = other.outputRateHz_;
    channels_ = other.channels_;
  }
  return *this;
}

void ResampleStep::release() {
  if (state_ != nullptr) soxr_delete(state_);
  state_ = nullptr;
}

std::size_t ResampleStep::process(const float* in, std::size_t inFrames, std::size_t& inUsed, float* out,
                                  std::size_t outFrames) {
  inUsed = 0;
  if (state_ == nullptr || outFrames == 0) return 0;
  // A null input means the end of the signal to libsoxr, so an empty call hands it nothing.
  if (inFrames == 0) return 0;
  std::size_t written = 0;
  soxr_process(state_, in, inFrames, &inUsed, out, outFrames, &written);
  return written;
}

std::size_t ResampleStep::drain(float* out, std::size_t outFrames) {
  if (state_ == nullptr || outFrames == 0) return 0;
  std::size_t written = 0;
  soxr_process(state_, nullptr, 0, nullptr, out, outFrames, &written);
  return written;
}

void ResampleStep::process(const float* in, std::size_t frames, std::vector<float>& out) {
  if (state_ == nullptr) return;
  // The expected output plus 64 frames to spare: 480 frames from 48000 to 16000 Hz make 160 + 64 =
  // 224. If that fills before the input is used up, the loop goes round again.
  const std::size_t room = static_cast<std::size_t>(frames * outputRateHz_ / inputRateHz_) + 64;
  std::size_t taken = 0;
  while (taken < frames) {
    const std::size_t start = out.size();
    out.resize(start + room * channels_);
    std::size_t used = 0;
    const std::size_t got = process(in + taken * channels_, frames - taken, used, out.data() + start, room);
    // Cuts the vector back to the frames really written, so no padding stays between rounds.
    out.resize(start + got * channels_);
    taken += used;
    if (used == 0 && got == 0) break;  // the library refused: nothing more can come
  }
}

void ResampleStep::flush(std::vector<float>& out) {
  constexpr std::size_t room = 4096;
  for (;;) {
    const std::size_t start = out.size();
    out.resize(start + room * channels_);
    const std::size_t got = drain(out.data() + start, room);
    out.resize(start + got * channels_);
    // The tail may exceed one buffer, so only an empty drain ends the loop; a null state ends it
    // at once.
    if (got == 0) break;
  }
}

double ResampleStep::delayFrames() const { return state_ != nullptr ? soxr_delay(state_) : 0; }

void ResampleStep::clear() {
  if (state_ != nullptr) soxr_clear(state_);
}

std::vector<float> resample(const std::vector<float>& in, int channels, double inputRateHz,
                            double outputRateHz) {
  ResampleStep step(inputRateHz, outputRateHz, channels);
  std::vector<float> out;
  // The division drops an incomplete last frame: 5 stereo samples count as 2 frames.
  step.process(in.data(), in.size() / static_cast<std::size_t>(channels), out);
  step.flush(out);
  return out;
}

}  // namespace sound
