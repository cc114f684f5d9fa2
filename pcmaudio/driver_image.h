// What the driver file PCMAUDIO.DRV holds. The build writes it beside the sample program;
// its machine code does nothing of itself (the host runs the native driver bound to its
// identification instead).
//
//   offset  content
//   0       entry: a short jump over the head to "mov ax, 0FFFFh; retf"
//   3       the identification, eight characters
//   11      0
//   12      the driver's name, ended by a zero byte
#pragma once

#include <cstdint>
#include <vector>

namespace pcmaudio {

constexpr char driverIdentification[] = "PCMAUDIO";
constexpr char driverName[] = "PCM audio driver for the host's sound, version 1.10";
constexpr std::uint16_t driverVersion = 0x010A;  // major in the high byte
constexpr std::size_t driverImageLimit = 4096;

std::vector<std::uint8_t> driverImageBytes();

}  // namespace pcmaudio
