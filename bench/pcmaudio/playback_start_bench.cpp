// Measures the time from function 6 (play) to the moment the driver hands the first samples
// of the voice data to the host's audio output, over a number of runs: once with each play
// coming after the output went to rest (it opens again, and an output opened afresh calls
// back at once), as voxdemo's plays do once the output has rested (250 ms after the last),
// and once with the output open all along (a device that never rests, or a play soon after
// the last), where the next call may be up to a period away. The first samples of the voice
// data are those of its first frame: what the resampling's filter holds back is in the time.
// Goals, median and slowest: under 20 ms after a rest, and within the output's period plus
// 20 ms when it is open.
//
// usage: bench_playback_start [runs]   (SDL_AUDIODRIVER picks the audio back end)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/driver_functions.h"
#include "host/real_memory.h"
#include "pcmaudio/native_driver.h"
#include "tests/data/voice_file.h"
#include "tests/pcmaudio/driver_call_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passes everything to the SDL device and notes when output first carries sound.
class TimingDevice : public pcmaudio::AudioDevice {
 public:
  TimingDevice() : inner_(pcmaudio::makeSdlAudioDevice()) {}
  int openOutput(OutputCallback callback) override {
    callback_ = std::move(callback);
    return inner_->openOutput([this](std::int16_t* samples, std::size_t frames) {
      framesPerCall_.store(frames);
      callback_(samples, frames);
      if (armed_.load() && std::any_of(samples, samples + frames, [](std::int16_t s) { return s != 0; })) {
        soundAt_.store(Clock::now().time_since_epoch().count());
        armed_.store(false);
      }
    });
  }
  void closeOutput() override { inner_->closeOutput(); }
  bool openInput(int rateHz, InputCallback callback) override {
    return inner_->openInput(rateHz, std::move(callback));
  }
  void closeInput() override { inner_->closeInput(); }
  bool outputCanRest() const override { return inner_->outputCanRest(); }

  void arm() {
    soundAt_.store(0);
    armed_.store(true);
  }
  Clock::rep soundAt() const { return soundAt_.load(); }
  std::size_t framesPerCall() const { return framesPerCall_.load(); }

 private:
  std::unique_ptr<pcmaudio::AudioDevice> inner_;
  OutputCallback callback_;
  std::atomic<bool> armed_{false};
  std::atomic<Clock::rep> soundAt_{0};
  std::atomic<std::size_t> framesPerCall_{0};
};

namespace fn = vox::driverFunction;

std::uint16_t call(pcmaudio::NativeDriver& driver, std::uint16_t function, host::FarPtr esdi = {}) {
  return pcmtest::callDriver(driver, function, 0, esdi);
}

// Plays `runs` times and prints the latencies; false when a run brought no sound or the
// median or the slowest start missed the goal.
bool measure(const char* label, int runs, pcmaudio::NativeDriver::Clock::duration restAfter,
             double periodsInGoal) {
  auto device = std::make_unique<TimingDevice>();
  TimingDevice* timing = device.get();
  pcmaudio::NativeDriver driver(std::move(device), restAfter);
  if (call(driver, fn::initialise) != 0) {
    std::fprintf(stderr, "no audio output could be opened\n");
    return false;
  }
  if (restAfter != pcmaudio::NativeDriver::neverRest && !timing->outputCanRest()) {
    std::printf("playback start after function 6, %s: this output never rests\n", label);
    return true;
  }
  const host::FarPtr status{host::programDataSegment, 0x10};
  call(driver, fn::setStatusAddress, status);

  // One second of an 11000 Hz tone-like pattern in a single voice block.
  auto block = host::dosAllocate(0x1000);
  const host::FarPtr data{block.segment, 0};
  std::string samples(11000, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i / 10) % 2 ? 0xC0 : 0x40);
  const std::string blocks = fixtures::newVoice(0xA5, 0, samples) + fixtures::terminator();
  std::copy(blocks.begin(), blocks.end(), host::hostPointer(data, static_cast<std::uint32_t>(blocks.size())));

  std::vector<double> latenciesMs;
  for (int run = 0; run < runs; ++run) {
    while (restAfter != pcmaudio::NativeDriver::neverRest && driver.outputOpen()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    timing->arm();
    const auto start = Clock::now();
    call(driver, fn::play, data);
    while (timing->soundAt() == 0) {
      if (Clock::now() - start > std::chrono::seconds(5)) {
        std::fprintf(stderr, "%s, run %d: no sound within 5 s\n", label, run);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::duration(timing->soundAt()) -
                                                                    start.time_since_epoch())
                              .count());
    call(driver, fn::stop);
    // Start the next run at a different point of the device's period.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + run % 7));
  }
  std::sort(latenciesMs.begin(), latenciesMs.end());
  const double median = latenciesMs[latenciesMs.size() / 2];
  const double p95 = latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * 95 / 100)];
  std::printf("playback start after function 6, %s, %d runs, output at %d Hz:\n", label, runs,
              driver.outputRateHz());
  // The output's period: SDL calls back for 2048 frames at 44100 or 48000 Hz.
  const double periodMs = 1000.0 * timing->framesPerCall() / driver.outputRateHz();
  const double goalMs = 20.0 + periodsInGoal * periodMs;
  std::printf("  min %.2f ms, median %.2f ms, 95th percentile %.2f ms, max %.2f ms (goal: under %.0f ms;"
              " a period is %zu frames, %.1f ms)\n",
              latenciesMs.front(), median, p95, latenciesMs.back(), goalMs, timing->framesPerCall(), periodMs);
  return median < goalMs && latenciesMs.back() < goalMs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const bool rested = measure("output opened again after a rest", runs, std::chrono::milliseconds(20), 0);
  const bool open = measure("output open", runs, pcmaudio::NativeDriver::neverRest, 1);
  return open && rested ? 0 : 3;
}
