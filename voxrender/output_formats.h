// The formats voxrender writes, one row each: the name -t takes, the extensions that ask for
// it, what libsndfile writes, how much it holds and where it keeps markers and loops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/riff_metadata.h"

namespace voxrender {

enum class OutputFormat { Wav, Flac, Aiff, Ogg };

// The library that writes a format's sound.
enum class FormatWriter { Sndfile, Flac, Vorbis };

struct OutputFormatRow {
  OutputFormat format;
  const char* type;              // the name -t/--type takes ("wav")
  const char* name;              // as messages name it ("WAV")
  const char* extension;         // given to an output named from its input (".wav")
  const char* otherExtension;    // another extension that asks for it (".aif"), or none
  FormatWriter writer;
  int sndfileFormat;             // libsndfile's format and encoding
  // Its header gives sizes known only at the end, so it needs an output that can be sought...
  bool sizesWrittenLast;
  // ...unless the length is known at the start, so that the header can give it first.
  bool sizesFirstWhenKnown;
  bool countsBytesIn32Bits;      // its size fields hold at most 4 GiB
  bool keepsCuesAndLoops;        // it holds cue points and loops (tools/riff_metadata)
  std::optional<tools::Container> chunks;  // the container whose chunks hold them, if any
};

std::span<const OutputFormatRow> outputFormats();
const OutputFormatRow& formatRow(OutputFormat format);

// The format that an output name's extension asks for (case aside); none for another one.
std::optional<OutputFormat> formatForPath(const std::string& path);
// The format that -t names: a row's type or one of its extensions without the dot (case aside).
std::optional<OutputFormat> formatForType(std::string_view type);
// The types for a message: "wav, flac, aiff or ogg".
std::string formatTypes();

const char* formatName(OutputFormat format);
// Whether the format's size fields hold `bytes` bytes of samples.
bool formatHolds(OutputFormat format, std::uint64_t bytes);

}  // namespace voxrender
