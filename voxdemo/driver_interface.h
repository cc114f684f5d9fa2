// The program's side of the voice driver: loading the image "PCMAUDIO.DRV" and one routine per
// driver function. Every routine loads the registers its function takes and makes a far call to
// offset 0 of the image; results are read for functions 0, 3 and 12 only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/real_memory.h"

namespace voxdemo {

constexpr std::uint16_t driverImageBytes = 4096;

// The driver image block: null until its allocation succeeds. The main routine frees it with
// freeSegment at the end of the run, whatever loadDriver returned.
extern host::FarPtr driverImage;

// statusWord lives in the program's data segment, at this offset; only the driver writes it.
constexpr std::uint16_t statusWordOffset = 0x0010;
constexpr std::uint16_t statusWordInitial = 0x1234;
constexpr host::FarPtr statusWordAddress{host::programDataSegment, statusWordOffset};

// One fresh atomic 16-bit read of statusWord: every test of a polling loop calls this.
std::uint16_t statusWord();

// Puts the module's state back as at program start: driverImage null, statusWord 1234h.
// (The data segment's initial value is also stored before main runs.)
void resetDriverInterface();

// Reads and checks the driver image; 1 on success, else 0 after printing the reason.
// The file is "PCMAUDIO.DRV" in the current directory; when there is none there, the directory
// of the running executable is tried (where the build puts the driver), then the folder that
// installation puts it in, lib/resonant-voice-tools beside the executable's bin folder.
int loadDriver();

std::uint16_t driverGetVersion();                                                   // 0
void driverSetIoAddress(std::uint16_t ioAddress);                                   // 1
void driverSetInterrupt(std::int16_t interruptNumber);                              // 2
std::uint16_t driverInitialise();                                                   // 3
void driverSetOutput(std::uint16_t on);                                             // 4
void driverSetStatusAddress(host::FarPtr status);                                   // 5
void driverPlay(host::FarPtr firstBlock);                                           // 6
void driverRecord(host::FarPtr at, std::uint32_t roomBytes, std::uint16_t rateHz);  // 7
void driverStop();                                                                  // 8
void driverPause();                                                                 // 10
void driverContinue();                                                              // 11
std::uint16_t driverRequestEnd(std::uint16_t request);                              // 12

// Test seams.
// Runs before each read of statusWord by statusWord(), so a scripted driver can move its
// status sequence on poll by poll. Empty: none.
void setStatusReadHook(std::function<void()> hook);
// The directory taken as the program's own when the current one has no driver file: the
// driver is looked for there and in the installed folder relative to it. nullopt restores the
// running executable's directory, an empty string turns both off.
void setDriverFallbackDirectory(std::optional<std::string> directory);

}  // namespace voxdemo
