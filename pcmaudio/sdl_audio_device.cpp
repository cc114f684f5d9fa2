#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "pcmaudio/audio_device.h"

namespace pcmaudio {

namespace {

constexpr Uint16 inputBufferFrames = 512;

// The output's period: a power of two that calls the callback at most 30 times a second
// (2048 frames at 44100 or 48000 Hz), as players that sleep well size it, and no less than 512
// frames. Each call wakes the device's thread and starts the mixing afresh, so fewer, longer
// calls cost far less; a play still starts at once, because the driver rests the output soon
// after playback and an output opened afresh calls back at once.
Uint16 outputBufferFrames(int rateHz) {
  constexpr int mostCallsPerSecond = 30;
  Uint16 frames = 512;
  while (frames < 0x8000 && frames * mostCallsPerSecond < rateHz) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

// Said after the run, once the terminal is back: what SDL reported, and how to do without.
void reportNoDevice(const char* what, const std::string& remedy) {
  const char* driver = SDL_GetCurrentAudioDriver();
  const char* requested = SDL_getenv("SDL_AUDIODRIVER");
  std::string reason = SDL_GetError();
  if (reason.empty()) reason = "no reason given";
  std::string text = std::string("no sound ") + what + ": the host's audio (SDL, driver " +
                     (driver      ? driver
                      : requested ? requested
                                  : "none") +
                     ") reported: " + reason + "\n" + remedy;
  host::hostNotice(text);
}

const std::string outputRemedy =
    "  To run without sound:   SDL_AUDIODRIVER=dummy voxdemo\n"
    "  To play into a file:    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw voxdemo\n"
    "                          (signed 16-bit stereo samples, left first, at " +
    std::to_string(sound::outputRateHz) + " Hz)";
constexpr const char* inputRemedy =
    "  To record silence:      SDL_AUDIODRIVER=dummy voxdemo\n"
    "  To record from a file:  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=in.raw voxdemo\n"
    "                          (unsigned 8-bit mono samples at 11000 Hz)";

class SdlAudioDevice : public AudioDevice {
 public:
  ~SdlAudioDevice() override {
    closeInput();
    closeOutput();
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int openOutput(OutputCallback callback) override {
    if (output_ != 0) return outputRateHz_;
    if (!initialise()) {
      reportNoDevice("output", outputRemedy);
      return 0;
    }
    outputCallback_ = std::move(callback);
    SDL_AudioSpec want{};
    want.freq = preferredRateHz(false, sound::outputRateHz);
    want.format = AUDIO_S16SYS;
    want.channels = sound::outputChannels;
    want.samples = outputBufferFrames(want.freq);
    want.callback = &SdlAudioDevice::outputTrampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    output_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output_ == 0) {
      reportNoDevice("output", outputRemedy);
      return 0;
    }
    outputRateHz_ = have.freq;
    SDL_PauseAudioDevice(output_, 0);
    return outputRateHz_;
  }

  void closeOutput() override {
    if (output_ == 0) return;
    SDL_CloseAudioDevice(output_);
    output_ = 0;
  }

  // The disk back end writes the output to a file that each opening starts anew: kept open,
  // the file holds the whole run, silences between plays included.
  bool outputCanRest() const override { return !diskDriver(); }

  bool openInput(int rateHz, InputCallback callback) override {
    closeInput();
    if (!initialise()) {
      reportNoDevice("input", inputRemedy);
      return false;
    }
    inputCallback_ = std::move(callback);
    SDL_AudioSpec want{};
    // The input at its own rate, which the driver converts to the recording's; the disk back
    // end's file holds unsigned 8-bit samples at the recording's rate, as its documentation says.
    want.freq = preferredRateHz(true, rateHz);
    want.format = diskDriver() ? AUDIO_U8 : AUDIO_F32SYS;
    want.channels = 1;
    want.samples = inputBufferFrames;
    want.callback = &SdlAudioDevice::inputTrampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Only the rate may change: SDL gives the samples in this format, and the driver resamples.
    input_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (input_ == 0) {
      reportNoDevice("input", inputRemedy);
      return false;
    }
    inputFormat_ = have.format;
    inputRateHz_ = have.freq;
    inputSamples_.resize(2 * static_cast<std::size_t>(have.samples));
    SDL_PauseAudioDevice(input_, 0);
    return true;
  }

  void closeInput() override {
    if (input_ == 0) return;
    SDL_CloseAudioDevice(input_);
    input_ = 0;
  }

 private:
  static bool diskDriver() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "disk") == 0;
  }

  // The rate to ask for: the host's default device's own, so that the sound is converted
  // once, by the driver, and not again by the host. The disk back end, which has no rate of
  // its own, gets `fixedRateHz`, as the documentation of its files states.
  static int preferredRateHz(bool capture, int fixedRateHz) {
    if (diskDriver()) return fixedRateHz;
    SDL_AudioSpec device{};
    if (SDL_GetDefaultAudioInfo(nullptr, &device, capture ? 1 : 0) == 0 && device.freq > 0)
      return device.freq;
    return fixedRateHz;
  }

  bool initialise() {
    // Signals are the host's to handle: SDL's own handlers would swallow Ctrl-C and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!initialised_) initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return initialised_;
  }

  static void SDLCALL outputTrampoline(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<SdlAudioDevice*>(self);
    const auto frameBytes = static_cast<std::size_t>(sound::outputChannels) * sizeof(std::int16_t);
    device->outputCallback_(reinterpret_cast<std::int16_t*>(stream),
                            static_cast<std::size_t>(bytes) / frameBytes);
  }
  static void SDLCALL inputTrampoline(void* self, Uint8* stream, int bytes) {
    static_cast<SdlAudioDevice*>(self)->takeInput(stream, static_cast<std::size_t>(bytes));
  }

  // The input thread's: the samples as floats, at the input's own rate.
  void takeInput(const Uint8* stream, std::size_t bytes) {
    const bool floats = inputFormat_ == AUDIO_F32SYS;
    const std::size_t count = floats ? bytes / sizeof(float) : bytes;
    if (inputSamples_.size() < count) inputSamples_.resize(count);
    if (floats) {
      std::memcpy(inputSamples_.data(), stream, count * sizeof(float));
    } else {
      for (std::size_t i = 0; i < count; ++i) inputSamples_[i] = (stream[i] - 128) / 128.0f;
    }
    inputCallback_(inputSamples_.data(), count, inputRateHz_);
  }

  bool initialised_ = false;
  SDL_AudioDeviceID output_ = 0;
  SDL_AudioDeviceID input_ = 0;
  int outputRateHz_ = 0;
  OutputCallback outputCallback_;
  InputCallback inputCallback_;
  SDL_AudioFormat inputFormat_ = AUDIO_U8;
  int inputRateHz_ = 0;  // set before the input starts
  std::vector<float> inputSamples_;
};

}  // namespace

std::unique_ptr<AudioDevice> makeSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace pcmaudio
