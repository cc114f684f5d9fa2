#include "voxmake/packs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace voxmake {

namespace {

constexpr std::array<PackInfo, 4> packs = {{
    {Format::U8, "u8", "8-bit", 0, 1, 44100},
    {Format::Adpcm4, "adpcm4", "4-bit ADPCM", 1, 2, 12000},
    {Format::Adpcm26, "adpcm26", "2.6-bit ADPCM", 2, 3, 13000},
    {Format::Adpcm2, "adpcm2", "2-bit ADPCM", 3, 4, 11000},
}};

}  // namespace

const PackInfo& packInfo(Format format) { return packs[static_cast<std::size_t>(format)]; }

std::optional<Format> formatNamed(std::string_view name) {
  for (const auto& info : packs) {
    if (info.name == name) return info.format;
  }
  return std::nullopt;
}

sound::AdpcmKind adpcmKind(Format format) {
  switch (format) {
    case Format::Adpcm26: return sound::AdpcmKind::TwoPointSixBit;
    case Format::Adpcm2: return sound::AdpcmKind::TwoBit;
    default: return sound::AdpcmKind::FourBit;
  }
}

double timeConstantRate(std::uint8_t timeConstant) { return 1000000.0 / (256 - timeConstant); }

std::optional<std::uint8_t> nearestTimeConstant(double rateHz) {
  if (!(rateHz >= lowestRateHz && rateHz <= highestRateHz)) return std::nullopt;
  // The rate falls between the time constants below and above 256 - 1,000,000 / rate.
  const double exact = 256 - 1000000.0 / rateHz;
  const int below = std::clamp(static_cast<int>(std::floor(exact)), 0, 255);
  const int above = std::min(below + 1, 255);
  const double belowError = std::fabs(timeConstantRate(static_cast<std::uint8_t>(below)) - rateHz);
  const double aboveError = std::fabs(timeConstantRate(static_cast<std::uint8_t>(above)) - rateHz);
  return static_cast<std::uint8_t>(aboveError < belowError ? above : below);
}

bool aboveMadeFor(Format format, std::uint8_t timeConstant) {
  return timeConstant > nearestTimeConstant(packInfo(format).madeForHz).value_or(255);
}

}  // namespace voxmake
