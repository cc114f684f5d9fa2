/*
 * Plays the part of a voice driver: far calls arrive in handle, which records them, picks an
 * answer and starts or ends a scripted run of status values. Those values reach the program
 * through the word whose address it registers, and onStatusRead moves the run on as the program
 * polls. Play and record both restart the run and the read count, so read numbers given to a hook
 * are relative to the latest of them. The object hands its own address to the two bindings, so it
 * has to outlive the program run that uses them.
 */
#include "tests/voxdemo/scripted_driver_support.h"

#include <algorithm>

#include "common/voice_format.h"
#include "host/real_memory.h"
#include "voxdemo/driver_interface.h"

namespace voxtest {

namespace fn = vox::driverFunction;

ScriptedDriver::ScriptedDriver() {
  host::bindFarCallHandler("PCMAUDIO", [this](host::CpuRegisters& regs) { handle(regs); });
  voxdemo::setStatusReadHook([this] { onStatusRead(); });
}

ScriptedDriver::~ScriptedDriver() {
  host::bindFarCallHandler("PCMAUDIO", {});
  voxdemo::setStatusReadHook({});
}

void ScriptedDriver::queueResults(std::uint16_t function, std::vector<std::uint16_t> values) {
  // New values go behind those still waiting, so repeated calls build up one longer script for the
  // function.
  auto& queue = queued_[function];
  queue.insert(queue.end(), values.begin(), values.end());
}

std::vector<std::uint16_t> ScriptedDriver::functions() const {
  std::vector<std::uint16_t> numbers;
  for (const auto& call : calls_) numbers.push_back(call.function);
  return numbers;
}

void ScriptedDriver::store(std::uint16_t value) {
  // Until the program has registered an address there is nowhere to write, and the value is
  // dropped.
  if (haveStatusAddress_) host::atomicPokeWord(statusAddress_, value);
}

void ScriptedDriver::startSequence(const std::vector<std::uint16_t>& values) {
  pending_.assign(values.begin(), values.end());
  reads_ = 0;
  readsUntilEnd_ = -1;
  // An empty sequence stores nothing and leaves the status word as it was.
  if (!pending_.empty()) {
    store(pending_.front());
    pending_.pop_front();
  }
}

void ScriptedDriver::onStatusRead() {
  // The hook runs first and sees the number before it is increased, so the first read after play
  // or record is read 0.
  if (readHook_) readHook_(reads_);
  // -1 means that no end is scheduled. With a setting of 2, two more reads count down to 0 and the
  // third one stores 0 and drops the remaining values.
  if (readsUntilEnd_ == 0) {
    pending_.clear();
    readsUntilEnd_ = -1;
    store(0);
  } else {
    if (readsUntilEnd_ > 0) --readsUntilEnd_;
    // The first read sees the value stored by the call itself.
    if (reads_ > 0 && !pending_.empty()) {
      store(pending_.front());
      pending_.pop_front();
    }
  }
  ++reads_;
}

void ScriptedDriver::handle(host::CpuRegisters& regs) {
  // DX is the high half of the length: DX = 1 and CX = FFE6h give 1FFE6h, or 131046.
  DriverCall call{regs.bx, regs.ax, (std::uint32_t{regs.dx} << 16) | regs.cx, host::FarPtr{regs.es, regs.di},
                  regs.ds};
  calls_.push_back(call);
  std::uint16_t result = 0;
  // A queued value is used up by its call. When none is left the fixed result answers, and a
  // function with neither answers 0.
  if (auto queue = queued_.find(call.function); queue != queued_.end() && !queue->second.empty()) {
    result = queue->second.front();
    queue->second.pop_front();
  } else if (auto fixed = fixedResults_.find(call.function); fixed != fixedResults_.end()) {
    result = fixed->second;
  }
  switch (call.function) {
    case fn::setStatusAddress:
      // The address has to be kept before store is called, since store writes through it.
      statusAddress_ = call.esdi;
      haveStatusAddress_ = true;
      store(0);
      break;
    case fn::play: startSequence(playSequence_); break;
    case fn::record:
      record(call);
      startSequence(recordSequence_);
      break;
    case fn::stop:
      pending_.clear();
      store(0);
      break;
    case fn::requestEnd:
      if (result == 0 && endAfterRequest_ >= 0) readsUntilEnd_ = endAfterRequest_;
      break;
    default: break;
  }
  // A real driver may leave anything in the registers it is free to change.
  regs.bx = 0xDEAD;
  regs.cx = 0xBEEF;
  regs.dx = 0xCAFE;
  regs.es = 0xF00D;
  regs.ax = result;
}

void ScriptedDriver::record(const DriverCall& call) {
  // Head, two fields and the terminator take 7 bytes of the room.
  if (call.dxcx < 7) return;
  const std::uint32_t fit =
      std::min<std::uint32_t>(static_cast<std::uint32_t>(recordedSamples_.size()), call.dxcx - 7);
  // The block length covers the two field bytes and the samples, but not the 4-byte head or the
  // terminator. For 100 samples it is 102.
  const std::uint32_t length = 2 + fit;
  const std::uint32_t base = call.esdi.linear();
  // Builds an address with an offset below 16 from the linear one, so data longer than 64 KB does
  // not wrap within a segment. Linear 12345h becomes 1234:0005.
  auto at = [&](std::uint32_t i) {
    return host::FarPtr{static_cast<std::uint16_t>((base + i) >> 4),
                        static_cast<std::uint16_t>((base + i) & 0xF)};
  };
  // The lower limit avoids a division by zero and keeps the quotient at 256 or less, so that the
  // time constant fits a byte. A rate of 11000 gives 1005500 / 11000 = 91, and 256 - 91 = 165.
  const std::uint32_t rate = std::max<std::uint32_t>(call.ax, 3907);
  const auto timeConstant = static_cast<std::uint8_t>(256 - (1000000 + rate / 2) / rate);
  std::uint8_t head[vox::blockHeadSize] = {static_cast<std::uint8_t>(vox::BlockType::NewVoice)};
  vox::writeBlockLength(head + 1, length);
  for (std::uint32_t i = 0; i < vox::blockHeadSize; ++i) host::pokeByte(at(i), head[i]);
  host::pokeByte(at(4), timeConstant);
  host::pokeByte(at(5), 0);
  for (std::uint32_t i = 0; i < fit; ++i) host::pokeByte(at(6 + i), recordedSamples_[i]);
  host::pokeByte(at(6 + fit), 0);
}

}  // namespace voxtest
