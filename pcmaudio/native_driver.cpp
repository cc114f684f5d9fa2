#include "pcmaudio/native_driver.h"

#include <algorithm>

#include "common/driver_functions.h"
#include "host/poller_wake.h"
#include "pcmaudio/driver_image.h"

namespace pcmaudio {

namespace {

namespace function = vox::driverFunction;

namespace initResult {
constexpr std::uint16_t ready = 0;
constexpr std::uint16_t cardError = 1;
}  // namespace initResult

constexpr std::uint16_t statusIdle = 0;
constexpr std::uint16_t statusBusy = 0xFFFF;
constexpr std::uint16_t requestTaken = 0;
constexpr std::uint16_t requestNotTaken = 1;

// The bytes from `at` to the end of the DOS block that holds it; false when none does.
bool blockFrom(host::FarPtr at, std::uint8_t*& bytes, std::uint32_t& size) {
  host::DosBlockSpan span;
  if (!host::dosBlockHolding(at.linear(), span)) return false;
  // A block of 0x1000 bytes at linear 0x20000, asked from 0x20100, leaves 0xF00 bytes.
  size = span.firstLinear + span.bytes - at.linear();
  bytes = host::hostPointer(at, size);
  return bytes != nullptr;
}

}  // namespace

NativeDriver::NativeDriver(std::unique_ptr<AudioDevice> device, Clock::duration restAfter)
    : device_(std::move(device)), restAfter_(restAfter) {}

NativeDriver::~NativeDriver() {
  // Comes first, without deviceMutex_: the resting thread may be waiting for that mutex in
  // restOutput(), and joining it with the mutex held would never end.
  stopResting();
  std::lock_guard streams(deviceMutex_);
  {
    std::lock_guard lock(mutex_);
    endWorkLocked();
  }
  closeInputStream();
  device_->closeOutput();
}

void NativeDriver::call(host::CpuRegisters& regs) {
  const host::FarPtr esdi{regs.es, regs.di};
  switch (regs.bx) {
    case function::getVersion: regs.ax = getVersion(); break;
    case function::setIoAddress: setIoAddress(regs.ax); break;
    case function::setInterrupt: setInterrupt(regs.ax); break;
    case function::initialise: regs.ax = initialise(); break;
    case function::setOutput: setOutput(regs.ax); break;
    case function::setStatusAddress: setStatusAddress(esdi); break;
    case function::play: play(esdi); break;
    // The room comes as DX:CX, so DX = 1 and CX = 0x86A0 ask for 100000 bytes; AX holds the rate.
    case function::record: record(esdi, (std::uint32_t{regs.dx} << 16) | regs.cx, regs.ax); break;
    case function::stop: stop(); break;
    case function::pause: pause(); break;
    case function::resume: resume(); break;
    case function::requestEnd: regs.ax = requestEnd(regs.ax); break;
    default: break;  // no such function: nothing happens
  }
}

std::uint16_t NativeDriver::ioAddress() const {
  std::lock_guard lock(mutex_);
  return ioAddress_;
}

std::uint16_t NativeDriver::interruptNumber() const {
  std::lock_guard lock(mutex_);
  return interruptNumber_;
}

int NativeDriver::outputRateHz() const {
  std::lock_guard lock(mutex_);
  return outputRateHz_;
}

bool NativeDriver::muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

bool NativeDriver::outputOpen() const {
  std::lock_guard lock(mutex_);
  return outputOpen_;
}

std::uint16_t NativeDriver::getVersion() { return driverVersion; }

void NativeDriver::setIoAddress(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  ioAddress_ = address;
}

void NativeDriver::setInterrupt(std::uint16_t number) {
  std::lock_guard lock(mutex_);
  interruptNumber_ = number;
}

std::uint16_t NativeDriver::initialise() {
  std::lock_guard streams(deviceMutex_);
  {
    std::lock_guard lock(mutex_);
    if (outputRateHz_ != 0) return initResult::ready;
  }
  const int rate = openOutputStream();
  const bool rests = rate > 0 && restAfter_ > neverRest && device_->outputCanRest();
  std::lock_guard lock(mutex_);
  outputRateHz_ = rate;
  mixer_ = sound::StretchMixer(rate > 0 ? rate : sound::outputRateHz);
  if (rests && !rester_.joinable()) rester_ = std::thread([this] { restLoop(); });
  return rate > 0 ? initResult::ready : initResult::cardError;
}

void NativeDriver::setOutput(std::uint16_t on) {
  {
    std::lock_guard lock(mutex_);
    muted_ = on == 0;
  }
  // Unmuting follows a recording's end: its input stream is no longer needed.
  if (on != 0) {
    std::lock_guard streams(deviceMutex_);
    closeFinishedInput();
  }
}

void NativeDriver::setStatusAddress(host::FarPtr status) {
  std::lock_guard lock(mutex_);
  statusAddress_ = status;
  haveStatusAddress_ = true;
  storeStatus(statusIdle);
}

void NativeDriver::play(host::FarPtr firstBlock) {
  // Held to the start of playback, so that the output cannot go to rest before it.
  std::lock_guard streams(deviceMutex_);
  {
    std::lock_guard lock(mutex_);
    endWorkLocked();
  }
  closeInputStream();
  reopenRestedOutput();
  std::lock_guard lock(mutex_);
  std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  if (!outputOpen_ || !blockFrom(firstBlock, bytes, size)) {
    storeStatus(statusIdle);
    return;
  }
  player_ = sound::BlockPlayer(bytes, size, [this](std::uint16_t marker) { storeStatus(marker); });
  mixer_ = sound::StretchMixer(outputRateHz_);
  playing_ = true;
  paused_ = false;
  storeStatus(statusBusy);
}

void NativeDriver::record(host::FarPtr at, std::uint32_t roomBytes, std::uint16_t rateHz) {
  std::lock_guard streams(deviceMutex_);
  {
    std::lock_guard lock(mutex_);
    endWorkLocked();
  }
  closeInputStream();
  {
    std::lock_guard lock(mutex_);
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    // The room never reaches past the DOS block that holds it.
    const bool placed =
        blockFrom(at, bytes, size) && recorder_.start(bytes, std::min(roomBytes, size), rateHz);
    if (!placed || recorder_.full() || rateHz == 0) {
      storeStatus(statusIdle);
      return;
    }
    recording_ = true;
    recordingRateHz_ = rateHz;
    inputConverter_.reset();
    storeStatus(statusBusy);
  }
  inputOpen_ = device_->openInput(rateHz, [this](const float* samples, std::size_t count, int inputRateHz) {
    captureInput(samples, count, inputRateHz);
  });
  if (!inputOpen_) {
    std::lock_guard lock(mutex_);
    recording_ = false;
    storeStatus(statusIdle);
  }
}

void NativeDriver::stop() {
  std::lock_guard streams(deviceMutex_);
  {
    std::lock_guard lock(mutex_);
    endWorkLocked();
  }
  closeInputStream();
}

void NativeDriver::pause() {
  std::lock_guard lock(mutex_);
  if (playing_) paused_ = true;
  // Held, playback stores nothing until it goes on.
  host::promisePollerWakes(false);
  host::wakePoller();
}

void NativeDriver::resume() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  host::promisePollerWakes(playing_ || recording_);
}

std::uint16_t NativeDriver::requestEnd(std::uint16_t request) {
  std::lock_guard lock(mutex_);
  if (request == 1 && playing_ && player_.requestEnd()) return requestTaken;
  return requestNotTaken;
}

void NativeDriver::renderOutput(std::int16_t* samples, std::size_t frames) {
  std::lock_guard lock(mutex_);
  const std::size_t count = frames * sound::outputChannels;
  if (!playing_ || paused_) {
    std::fill(samples, samples + count, std::int16_t{0});
    return;
  }
  if (!mixer_.render(player_, samples, frames)) {
    playing_ = false;
    player_ = sound::BlockPlayer();
    storeStatus(statusIdle);
    becameIdleLocked();
  }
  if (muted_) std::fill(samples, samples + count, std::int16_t{0});
}

void NativeDriver::captureInput(const float* samples, std::size_t count, int inputRateHz) {
  std::lock_guard lock(mutex_);
  if (!recording_) return;
  // Made on the input's first samples, when its rate is known; an opening keeps one rate.
  if (!inputConverter_ || inputConverterRateHz_ != inputRateHz) {
    inputConverter_.emplace(inputRateHz, recordingRateHz_);
    inputConverterRateHz_ = inputRateHz;
  }
  const std::vector<std::uint8_t>& converted = inputConverter_->convert(samples, count);
  if (!recorder_.append(converted.data(), converted.size())) {
    recording_ = false;
    storeStatus(statusIdle);
  }
}

void NativeDriver::storeStatus(std::uint16_t value) {
  // From the first store of work to the store of its end, every change wakes the poller, so a
  // program that polls while the driver works may wait for the wake without a time bound.
  // The promise changes before the wake, which a poll waiting under it then sees.
  host::promisePollerWakes(value != statusIdle && !paused_);
  if (haveStatusAddress_) host::atomicPokeWord(statusAddress_, value);
  host::wakePoller();  // a program that polls the keyboard while it plays sees the change at once
}

void NativeDriver::endWorkLocked() {
  if (playing_ || recording_) storeStatus(statusIdle);
  if (playing_) becameIdleLocked();
  playing_ = false;
  paused_ = false;
  player_ = sound::BlockPlayer();
  recording_ = false;
}

void NativeDriver::closeInputStream() {
  if (!inputOpen_) return;
  device_->closeInput();
  inputOpen_ = false;
}

// Needs deviceMutex_, which also keeps record() from starting between the check and the closing.
void NativeDriver::closeFinishedInput() {
  {
    std::lock_guard lock(mutex_);
    if (recording_) return;
  }
  closeInputStream();
}

void NativeDriver::becameIdleLocked() {
  idleSince_ = Clock::now();
  restWake_.notify_one();
}

// A paused sound still counts as playing, so a pause of any length keeps the output open.
bool NativeDriver::restDueLocked() const {
  return !quitting_ && outputOpen_ && !playing_ && Clock::now() - idleSince_ >= restAfter_;
}

// Needs deviceMutex_, but mutex_ must be free: a device may hold a lock of its own round the
// callback, where renderOutput() waits for mutex_. Callbacks that come before outputOpen_ is set
// give silence, as nothing plays yet.
int NativeDriver::openOutputStream() {
  const int rate = device_->openOutput(
      [this](std::int16_t* samples, std::size_t frames) { renderOutput(samples, frames); });
  std::lock_guard lock(mutex_);
  outputOpen_ = rate > 0;
  if (outputOpen_) becameIdleLocked();
  return rate;
}

void NativeDriver::reopenRestedOutput() {
  {
    std::lock_guard lock(mutex_);
    // Open, or never opened at all (function 3 found no output): nothing to do.
    if (outputOpen_ || outputRateHz_ == 0) return;
  }
  // The host may give another rate this time; playback takes whichever it is.
  const int rate = openOutputStream();
  std::lock_guard lock(mutex_);
  // A failure keeps the old rate, so the next play does not take the output for never opened and
  // tries again.
  if (rate > 0) outputRateHz_ = rate;
}

void NativeDriver::restOutput() {
  std::lock_guard streams(deviceMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!restDueLocked()) return;  // a play came first
  }
  // Nothing can start meanwhile: play waits for deviceMutex_.
  device_->closeOutput();
  std::lock_guard lock(mutex_);
  outputOpen_ = false;
}

// Waits without limit while the output is closed or busy, waits until the rest is due while it is
// idle, and then closes it. Each turn tests the state afresh, so a wake without cause does no
// harm. With a rest of 2 s, idle since 10 s means closing at 12 s, but a sound that ends at 11.5 s
// moves that to 13.5 s.
void NativeDriver::restLoop() {
  std::unique_lock lock(mutex_);
  while (!quitting_) {
    if (!outputOpen_ || playing_) {
      restWake_.wait(lock);
    } else if (!restDueLocked()) {
      restWake_.wait_until(lock, idleSince_ + restAfter_);
    } else {
      // restOutput() takes deviceMutex_ before mutex_; holding mutex_ here would reverse that
      // order and could lock up against play().
      lock.unlock();
      restOutput();
      lock.lock();
    }
  }
}

void NativeDriver::stopResting() {
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_, so that the loop cannot miss the wake between its test and its wait.
    quitting_ = true;
  }
  restWake_.notify_one();
  if (rester_.joinable()) rester_.join();
}

namespace {
std::unique_ptr<NativeDriver> boundDriver;

// Closes the host's audio when the program ends without releasing the driver. (The far-call
// bindings may be gone by then, so only the driver itself is dropped.)
struct ReleaseAtExit {
  // Defined after boundDriver and so destroyed before it: the pointer is still there to reset.
  ~ReleaseAtExit() { boundDriver.reset(); }
} releaseAtExit;
}  // namespace

void bindNativeDriver() {
  releaseNativeDriver();
  // Soon after playback, so that the menu costs nothing and the next play opens the output
  // afresh, whose first call comes at once (an open output's next call may be a whole period
  // away); long enough that the host has played out what it was handed.
  boundDriver = std::make_unique<NativeDriver>(makeSdlAudioDevice(), std::chrono::milliseconds(250));
  host::bindFarCallHandler(driverIdentification, [](host::CpuRegisters& regs) {
    if (boundDriver) boundDriver->call(regs);
  });
  host::bindStopHandler(driverIdentification, [] {
    host::CpuRegisters regs;
    regs.bx = function::stop;
    if (boundDriver) boundDriver->call(regs);
  });
}

void releaseNativeDriver() {
  // The handlers go before the driver, so that no later call is led to one being destroyed.
  host::bindFarCallHandler(driverIdentification, {});
  host::bindStopHandler(driverIdentification, {});
  boundDriver.reset();
}

}  // namespace pcmaudio
