// The voice driver's function numbers, passed in BX on the far call into PCMAUDIO.DRV. The
// program's driver routines call them and the native driver answers them: both sides include
// this one table, so the numbers cannot drift apart.
#pragma once

#include <cstdint>

namespace vox::driverFunction {
constexpr std::uint16_t getVersion = 0;
constexpr std::uint16_t setIoAddress = 1;
constexpr std::uint16_t setInterrupt = 2;
constexpr std::uint16_t initialise = 3;
constexpr std::uint16_t setOutput = 4;
constexpr std::uint16_t setStatusAddress = 5;
constexpr std::uint16_t play = 6;
constexpr std::uint16_t record = 7;
constexpr std::uint16_t stop = 8;
constexpr std::uint16_t pause = 10;
constexpr std::uint16_t resume = 11;
constexpr std::uint16_t requestEnd = 12;
}  // namespace vox::driverFunction
