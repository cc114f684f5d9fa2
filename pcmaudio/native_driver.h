// The native voice driver: carries out the far calls that the sample program makes into
// PCMAUDIO.DRV, with the host's sound output and input behind an AudioDevice.
//
// Function numbers (BX) and registers:
//   0  get version            -> AX = 010Ah
//   1  set I/O address        AX (kept; the host's audio has none)
//   2  set interrupt          AX (kept)
//   3  initialise             -> AX = 0 when the output opens, 1 when none does
//   4  set output             AX = 0 mutes the output, 1 unmutes it
//   5  set status address     ES:DI; the status word becomes 0
//   6  play                   ES:DI = first block
//   7  record                 ES:DI = where, DX:CX = room in bytes, AX = rate
//   8  stop                   ends playback or recording
//   10 pause, 11 continue     hold and resume playback
//   12 request end            AX = 1 -> AX = 0 when a repeat loop will end after its pass
//
// The status word is written by the driver only, always as one atomic 16-bit store: FFFFh
// while playing or recording (until a marker sets it), 0 when the work ends. The work runs
// on the device's threads; everything shared with them is guarded by one mutex, and device
// streams are opened and closed outside it (closing waits for their callbacks), one at a time.
//
// Resting: an open output keeps its device thread waking every period to write silence, even
// while nothing plays. Given a rest time, the driver closes the output once nothing has played
// for that long (a thread of its own waits for the moment), and the next play opens it again
// before it starts. Pause holds playback, so it never rests. A device whose output cannot be
// opened again without loss (AudioDevice::outputCanRest) stays open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/far_call.h"
#include "pcmaudio/audio_device.h"
#include "pcmaudio/recorder.h"
#include "sound/block_player.h"
#include "sound/resampling/input_resampler.h"
#include "sound/resampling/stretch_mixer.h"

namespace pcmaudio {

class NativeDriver {
 public:
  using Clock = std::chrono::steady_clock;
  // Never rest: the output stays open from function 3 to the end.
  static constexpr Clock::duration neverRest = Clock::duration::zero();

  explicit NativeDriver(std::unique_ptr<AudioDevice> device, Clock::duration restAfter = neverRest);
  ~NativeDriver();
  NativeDriver(const NativeDriver&) = delete;
  NativeDriver& operator=(const NativeDriver&) = delete;

  // The far call's entry: one driver function, chosen by BX.
  void call(host::CpuRegisters& regs);

  // What the card was configured with (functions 1 and 2).
  std::uint16_t ioAddress() const;
  std::uint16_t interruptNumber() const;
  int outputRateHz() const;
  bool muted() const;
  // Whether the host's output is open now (it is closed while it rests).
  bool outputOpen() const;

 private:
  std::uint16_t getVersion();
  void setIoAddress(std::uint16_t address);
  void setInterrupt(std::uint16_t number);
  std::uint16_t initialise();
  void setOutput(std::uint16_t on);
  void setStatusAddress(host::FarPtr status);
  void play(host::FarPtr firstBlock);
  void record(host::FarPtr at, std::uint32_t roomBytes, std::uint16_t rateHz);
  void stop();
  void pause();
  void resume();
  std::uint16_t requestEnd(std::uint16_t request);

  // Device threads.
  void renderOutput(std::int16_t* samples, std::size_t frames);
  void captureInput(const float* samples, std::size_t count, int inputRateHz);

  // With mutex_ held.
  void storeStatus(std::uint16_t value);
  void endWorkLocked();
  void becameIdleLocked();
  bool restDueLocked() const;
  // With deviceMutex_ held and mutex_ not.
  void closeInputStream();
  void closeFinishedInput();
  int openOutputStream();
  void reopenRestedOutput();
  // The resting thread's; restOutput takes deviceMutex_ itself.
  void restLoop();
  void restOutput();
  // The calling thread's, at the end: ends the resting thread.
  void stopResting();

  std::unique_ptr<AudioDevice> device_;
  const Clock::duration restAfter_;
  // Taken before mutex_, never by device callbacks: serialises the opening and closing of the
  // device's streams between the calling thread and the resting thread (the host's audio
  // library keeps its table of open devices without a lock of its own).
  std::mutex deviceMutex_;
  mutable std::mutex mutex_;
  bool outputOpen_ = false;
  Clock::time_point idleSince_{};
  bool quitting_ = false;
  std::condition_variable restWake_;
  std::thread rester_;
  std::uint16_t ioAddress_ = 0;
  std::uint16_t interruptNumber_ = 0;
  int outputRateHz_ = 0;
  bool muted_ = false;
  bool haveStatusAddress_ = false;
  host::FarPtr statusAddress_{};
  bool playing_ = false;
  bool paused_ = false;
  sound::BlockPlayer player_;
  sound::StretchMixer mixer_;
  bool recording_ = false;
  bool inputOpen_ = false;  // touched by the calling thread only
  Recorder recorder_;
  // The input's samples on their way to the recording: resampled to its rate, to 8 bits.
  std::uint16_t recordingRateHz_ = 0;
  std::optional<sound::InputResampler> inputConverter_;
  int inputConverterRateHz_ = 0;
};

// Binds the native driver, on SDL2, to the far call for images identified as "PCMAUDIO".
void bindNativeDriver();
// Unbinds it, ends any playback or recording and closes the host's audio.
void releaseNativeDriver();

}  // namespace pcmaudio
