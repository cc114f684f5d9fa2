// The sample program's main routine: screen, banners, switches, driver, buffer, menu.
#pragma once

#include <cstdint>

#include "common/program.h"

namespace voxdemo {

// The card's settings when no switch changes them.
constexpr std::uint16_t defaultIoAddress = 0x220;
constexpr std::int16_t defaultInterruptNumber = 7;

extern std::uint16_t ioAddress;
extern std::int16_t interruptNumber;

void parseSwitches(int argc, char** argv);
std::uint16_t startDriver();

// Runs the program; the result is the exit status (common/program.h): clean after Esc at the
// menu, reported when start-up failed.
int voxdemoMain(int argc, char** argv);

// Back to the state of program start (tests).
void resetStartup();

}  // namespace voxdemo
