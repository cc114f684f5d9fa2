// The joiner program: writes the header, the blocks of every item in command-line order
// and a terminator into a new voice file, printing each item as it is taken up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"

namespace voxcat {

// The argument being handled, upper-cased; names are rewritten here by the name rule.
extern std::string argumentBuffer;

// Copy block bodies in runs inside the buffers (the default) or strictly one byte at a time.
// Both make the same bytes and the same DOS calls; the second is kept to check the first.
extern bool bulkCopy;

// `items` are the arguments after the target's: an existing file that one of them names as a
// source is not created, since creating it would empty that source.
bool openTarget(const std::string& argument, std::span<const std::string> items = {});
bool openSource();
void copyBlocks();

// Each takes the item's text from its switch letter on ("S10", "M5", "R3", "RE").
void addSilence(std::string_view text);
void addMarker(std::string_view text);
void addRepeat(std::string_view text);

// A decimal number after blanks and tabs and an optional sign, taken modulo 65536;
// no digits give 0.
std::uint16_t readNumber(std::string_view text);

// The whole run; argv[0] is the program's own name. The exit status (common/program.h) is clean
// when only the banner and the item lines were printed, reported when an error message was
// printed after the target was created (a switch that reads as a path among them), notRun for
// the usage text, no target switch, or a target that was not created.
int voxcatMain(int argc, char** argv);

// Puts the joiner back as at program start (every stream variable and flag).
void resetJoiner();

}  // namespace voxcat
