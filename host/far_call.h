// The far call into a loaded driver image.
//
// The host has no 8086 to run an image's machine code. Instead, a native handler is bound to
// an identification (the eight bytes at offset 3 of an image); a far call to offset 0 of an
// image that carries a bound identification runs that handler on the caller's registers.
// The program binds the native audio driver at start-up; tests bind a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "host/real_memory.h"

namespace host {

// The registers that travel through a far call.
struct CpuRegisters {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t bp = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
};

using FarCallHandler = std::function<void(CpuRegisters& regs)>;

constexpr std::uint16_t identificationOffset = 3;
constexpr std::size_t identificationSize = 8;

// Binds `handler` to images whose identification is `identification` (eight bytes), replacing
// an earlier binding of the same identification. An empty handler removes the binding.
void bindFarCallHandler(std::string_view identification, FarCallHandler handler);

// How a bound driver stops its work (playback, recording) when the host ends the program
// before the program's own end could (its keys ran out, a signal came). Empty to remove.
void bindStopHandler(std::string_view identification, std::function<void()> handler);
// Runs every stop handler.
void stopBoundDrivers();

// A far call to `entry`, the first byte of an image. The handler bound to the image's
// identification runs on `regs`; SI, DI, BP and DS come back as they went in, as a far return leaves
// them. Returns false, with AX set to FFFFh, when the image carries no bound identification
// (a real machine would have run whatever lay there).
bool farCall(FarPtr entry, CpuRegisters& regs);

}  // namespace host
