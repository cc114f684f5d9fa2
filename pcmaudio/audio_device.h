// The host's sound output and input as the driver sees them. The SDL2 back end is the real
// one; tests use the manual device, which they pump by hand or from a thread of their own.
// Callbacks run on the device's own thread, like the card's interrupts; closing a stream
// waits until no callback of it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sound/stream_format.h"

namespace pcmaudio {

class AudioDevice {
 public:
  // `samples` has room for `frames` stereo frames: 2 * frames samples, left first.
  using OutputCallback = std::function<void(std::int16_t* samples, std::size_t frames)>;
  // Mono samples at full scale +-1.0, at the rate the input opened at (`rateHz`, the same for
  // every call of one opening). The driver converts them to the recording's rate and format.
  using InputCallback = std::function<void(const float* samples, std::size_t count, int rateHz)>;

  virtual ~AudioDevice() = default;
  // Opens the output (stereo, signed 16-bit) and starts calling `callback`. Returns the output's
  // rate, or 0 when no output device opens.
  virtual int openOutput(OutputCallback callback) = 0;
  virtual void closeOutput() = 0;
  // Opens the default input, mono, preferably at `rateHz` (a device may open another rate);
  // false when none opens.
  virtual bool openInput(int rateHz, InputCallback callback) = 0;
  virtual void closeInput() = 0;
  // Whether the output may be closed while nothing plays and opened again later without
  // changing what comes out of it. Asked once the output is open.
  virtual bool outputCanRest() const { return true; }
};

// SDL2 audio: SDL_AUDIODRIVER picks the back end (dummy and disk serve tests).
std::unique_ptr<AudioDevice> makeSdlAudioDevice();

// A device that does nothing by itself: a test pulls output and pushes input.
class ManualAudioDevice : public AudioDevice {
 public:
  struct Options {
    bool outputOpens = true;
    int outputRateHz = sound::outputRateHz;
    bool inputOpens = true;
    int inputRateHz = 0;  // the rate the input opens at; 0: the rate asked for
    bool outputCanRest = true;
  };
  ManualAudioDevice() = default;
  explicit ManualAudioDevice(Options options) : options_(options) {}

  int openOutput(OutputCallback callback) override;
  void closeOutput() override;
  bool openInput(int rateHz, InputCallback callback) override;
  void closeInput() override;

  bool outputCanRest() const override;

  // What the next openings do, as if the host's devices changed meanwhile.
  void reconfigure(Options options);

  // Runs the output callback for `frames` stereo frames (2 * frames samples); empty when no
  // output is open.
  std::vector<std::int16_t> pullOutput(std::size_t frames);
  // Runs the input callback with unsigned 8-bit `samples` (as the disk back end gives them)
  // or with samples at full scale +-1.0; false when no input is open.
  bool pushInput(const std::vector<std::uint8_t>& samples);
  bool pushInputSamples(const std::vector<float>& samples);
  bool outputOpen() const;
  // How often the output has been opened.
  int outputOpenings() const;
  bool inputOpen() const;
  // The rate the driver asked the input for.
  int inputRateHz() const;

 private:
  Options options_;
  mutable std::mutex mutex_;
  OutputCallback output_;
  InputCallback input_;
  int inputRateHz_ = 0;
  int openedInputRateHz_ = 0;
  int outputOpenings_ = 0;
};

}  // namespace pcmaudio
