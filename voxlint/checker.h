// VOXLINT, the voice file checker: judges the header and walks every block to the terminator,
// printing one line per block and a message for every way in which the file is malformed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/program.h"

namespace voxlint {

// The whole run: banner, command line, open, header, block walk, close. The exit status
// (common/program.h) is clean when the terminator is the last byte and nothing was reported,
// reported when the file was read and something was reported, notRun for the usage text or a
// file that could not be opened.
int voxlintMain(int argc, char** argv);

// The part of the run after a successful open: header check, block walk and close of `handle`.
// The fuzzer enters here with a file of its own.
int walkVoiceFile(std::uint16_t handle);

// Puts every module variable back to its state at program start.
void resetChecker();

// Where the reports go; standard output unless changed.
void setOutput(std::FILE* stream);

// The rate shown for a time constant: 1,000,000 / (256 - t) rounded to a multiple of 1000.
std::uint32_t sampleRateFor(std::uint8_t timeConstant);

}  // namespace voxlint
