/*
 * Answers lookups on the four output formats from one constant table, and tests a time constant
 * against the rate a format's row gives.
 */
#include "voxmake/packs.h"

#include <array>

#include "common/voice_format.h"

namespace voxmake {

namespace {

// Rows stand in the order of Format's values, because packInfo() uses the value as the index; a
// new format needs its row at the same place.
constexpr std::array<PackInfo, 4> packs = {{
    {Format::U8, "u8", "8-bit", vox::pack::unsigned8, vox::samplesPerByte(vox::pack::unsigned8), 44100},
    {Format::Adpcm4, "adpcm4", "4-bit ADPCM", vox::pack::adpcm4, vox::samplesPerByte(vox::pack::adpcm4), 12000},
    {Format::Adpcm26, "adpcm26", "2.6-bit ADPCM", vox::pack::adpcm26, vox::samplesPerByte(vox::pack::adpcm26),
     13000},
    {Format::Adpcm2, "adpcm2", "2-bit ADPCM", vox::pack::adpcm2, vox::samplesPerByte(vox::pack::adpcm2), 11000},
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

bool aboveMadeFor(Format format, std::uint8_t timeConstant) {
  // With no time constant for the row's rate, 255 stands in, which no uint8_t exceeds, so the
  // answer is false.
  return timeConstant > vox::timeConstantOfNearestRate(packInfo(format).madeForHz).value_or(255);
}

}  // namespace voxmake
