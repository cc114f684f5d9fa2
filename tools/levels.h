// Levels as the modern tools take and report them: a gain in decibels, the samples of a float
// input that are no number or infinite, and the warning for samples clipped at full scale.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tools {

// The factor of a gain of `decibels` (20 log10 of the factor).
double gainFactor(double decibels);

// A sample as the tools take it, full scale +-1.0: no number is silence; an infinite one lies
// beyond full scale, so that it clips (and is counted) at full scale of its sign. Inline, for
// it runs once a sample.
inline float boundedSample(float value) {
  if (value != value) return 0.0f;
  if (value > 2.0f) return value == std::numeric_limits<float>::infinity() ? 2.0f : value;
  if (value < -2.0f) return value == -std::numeric_limits<float>::infinity() ? -2.0f : value;
  return value;
}

// "N samples clipped; lower the gain" (a sample for one).
std::string clippedWarning(std::uint64_t clipped);

}  // namespace tools
