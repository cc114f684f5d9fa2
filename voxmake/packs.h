// The packs the maker writes, by the names its options take, and the rates the card's packs
// were made for. The rates a time constant codes, and the nearest one to a rate, are the
// format's (common/voice_format.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sound/adpcm.h"

namespace voxmake {

enum class Format { U8, Adpcm4, Adpcm26, Adpcm2 };

struct PackInfo {
  Format format;
  std::string_view name;         // as --format takes it
  std::string_view description;  // for messages
  std::uint8_t pack;             // the NewVoice block's pack byte
  int samplesPerByte;
  std::uint32_t madeForHz;  // the highest rate the card's mode was made for
};

const PackInfo& packInfo(Format format);
std::optional<Format> formatNamed(std::string_view name);
// The ADPCM kind of a pack; only for the ADPCM formats.
sound::AdpcmKind adpcmKind(Format format);

// Whether a time constant codes a rate above the one the card's mode for `format` was made for.
// The card takes its rate as a time constant, so the limit is the time constant nearest it:
// 10989 Hz (165) is within 11 kHz, 11111 Hz (166) is not.
bool aboveMadeFor(Format format, std::uint8_t timeConstant);

}  // namespace voxmake
