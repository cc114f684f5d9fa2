// A scripted voice driver for the program's tests: bound to the far call in place of the
// native driver, it records every call with its registers, answers functions 0, 3 and 12 from
// a script and moves statusWord through a scripted sequence, one value per read that the
// program makes through voxdemo::statusWord().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "common/driver_functions.h"
#include "host/far_call.h"

namespace voxtest {

struct DriverCall {
  std::uint16_t function = 0;  // BX
  std::uint16_t ax = 0;
  std::uint32_t dxcx = 0;  // DX:CX
  host::FarPtr esdi{};     // ES:DI
  std::uint16_t ds = 0;
};

class ScriptedDriver {
 public:
  // Binds itself for images identified as "PCMAUDIO" and hooks statusWord reads; the
  // destructor undoes both.
  ScriptedDriver();
  ~ScriptedDriver();
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  // Results for functions 0, 3 and 12: queued values are used one per call; when the queue is
  // empty the fixed result answers. Defaults: version 010Ah, initialise 0, request-end 0.
  void setResult(std::uint16_t function, std::uint16_t ax) { fixedResults_[function] = ax; }
  void queueResults(std::uint16_t function, std::vector<std::uint16_t> values);

  // The values statusWord takes after function 6 (or 7): the first is stored before the call
  // returns, each later one at a read by the program; the last value stays. Default {FFFFh, 0}.
  // Function 8 stores 0 at once and drops the rest.
  void setPlaySequence(std::vector<std::uint16_t> values) { playSequence_ = std::move(values); }
  void setRecordSequence(std::vector<std::uint16_t> values) { recordSequence_ = std::move(values); }
  // Function 12 that answers 0 also ends the current sequence after this many more reads
  // (none when negative, the default): a driver that ends playback by itself.
  void setEndAfterRequest(int reads) { endAfterRequest_ = reads; }

  // Function 7 stores a NewVoice block of these samples (time constant for the rate, pack 0)
  // and a terminator at ES:DI, cut to the room in DX:CX. Default: no samples.
  void setRecordedSamples(std::vector<std::uint8_t> samples) { recordedSamples_ = std::move(samples); }

  // Runs at every read of statusWord, with the number of reads since the last function 6/7
  // (from 0); tests use it to feed keys at a chosen poll.
  void setReadHook(std::function<void(std::size_t read)> hook) { readHook_ = std::move(hook); }

  const std::vector<DriverCall>& calls() const { return calls_; }
  std::vector<std::uint16_t> functions() const;  // just the function numbers, in order
  std::size_t statusReads() const { return reads_; }
  host::FarPtr statusAddress() const { return statusAddress_; }

 private:
  void handle(host::CpuRegisters& regs);
  void onStatusRead();
  void store(std::uint16_t value);
  void startSequence(const std::vector<std::uint16_t>& values);
  void record(const DriverCall& call);

  std::vector<DriverCall> calls_;
  std::map<std::uint16_t, std::uint16_t> fixedResults_{{vox::driverFunction::getVersion, 0x010A},
                                                       {vox::driverFunction::initialise, 0},
                                                       {vox::driverFunction::requestEnd, 0}};
  std::map<std::uint16_t, std::deque<std::uint16_t>> queued_;
  std::vector<std::uint16_t> playSequence_{0xFFFF, 0};
  std::vector<std::uint16_t> recordSequence_{0xFFFF, 0};
  std::vector<std::uint8_t> recordedSamples_;
  std::deque<std::uint16_t> pending_;  // values still to come, one per read
  host::FarPtr statusAddress_{};
  bool haveStatusAddress_ = false;
  std::function<void(std::size_t)> readHook_;
  std::size_t reads_ = 0;
  int endAfterRequest_ = -1;
  int readsUntilEnd_ = -1;
};

}  // namespace voxtest
