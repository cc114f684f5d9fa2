/*
 * Turns decibels into an amplitude factor (20 gives 10) and words the warning for clipped samples.
 */
#include "tools/levels.h"

#include <cmath>

namespace tools {

double gainFactor(double decibels) { return std::pow(10.0, decibels / 20.0); }

std::string clippedWarning(std::uint64_t clipped) {
  return std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped; lower the gain";
}

}  // namespace tools
