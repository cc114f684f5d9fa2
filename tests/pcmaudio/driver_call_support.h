// One far call's worth of registers for the native driver, as the program's routines load them.
#pragma once

#include <cstdint>

#include "common/driver_functions.h"
#include "host/far_call.h"
#include "host/real_memory.h"
#include "pcmaudio/native_driver.h"

namespace pcmtest {

// Function number in BX, arguments in AX, ES:DI and DX:CX; the result is AX as the driver left it.
inline std::uint16_t callDriver(pcmaudio::NativeDriver& driver, std::uint16_t function, std::uint16_t ax = 0,
                                host::FarPtr esdi = {}, std::uint32_t dxcx = 0) {
  host::CpuRegisters regs;
  regs.bx = function;
  regs.ax = ax;
  regs.es = esdi.segment;
  regs.di = esdi.offset;
  regs.dx = static_cast<std::uint16_t>(dxcx >> 16);
  regs.cx = static_cast<std::uint16_t>(dxcx & 0xFFFF);
  driver.call(regs);
  return regs.ax;
}

}  // namespace pcmtest
