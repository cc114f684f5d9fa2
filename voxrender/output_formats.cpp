/*
 * Answers questions about the output formats by searching one constant table, so that names,
 * extensions, size limits and message texts come from the same rows. Names given by the user are
 * put in lower case and then compared exactly, so the types and extensions in the table must be
 * lower case themselves.
 */
#include "voxrender/output_formats.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace voxrender {

namespace {

// The order matters: formatRow falls back on the first row, and formatTypes lists the types as
// they stand here.
constexpr OutputFormatRow rows[] = {
    {OutputFormat::Wav, "wav", "WAV", ".wav", nullptr, FormatWriter::Sndfile, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true,
     true, true, true, tools::Container::Riff},
    {OutputFormat::Flac, "flac", "FLAC", ".flac", nullptr, FormatWriter::Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false,
     false, false, true, std::nullopt},
    {OutputFormat::Aiff, "aiff", "AIFF", ".aiff", ".aif", FormatWriter::Sndfile, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true,
     false, true, true, tools::Container::Aiff},
    {OutputFormat::Ogg, "ogg", "Ogg Vorbis", ".ogg", nullptr, FormatWriter::Vorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
     false, false, false, true, std::nullopt},
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because tolower is undefined for the negative values that bytes
  // above 7Fh have where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool asks(const OutputFormatRow& row, const std::string& extension) {
  return extension == row.extension || (row.otherExtension != nullptr && extension == row.otherExtension);
}

}  // namespace

std::span<const OutputFormatRow> outputFormats() { return rows; }

const OutputFormatRow& formatRow(OutputFormat format) {
  for (const auto& row : rows)
    if (row.format == format) return row;
  // Reached only by a value outside the enum, since each enumerator has its row.
  return rows[0];
}

std::optional<OutputFormat> formatForPath(const std::string& path) {
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  for (const auto& row : rows)
    if (asks(row, extension)) return row.format;
  return std::nullopt;
}

std::optional<OutputFormat> formatForType(std::string_view type) {
  const std::string named = lower(type);
  // "aif" is no row's type, but with the dot it equals AIFF's other extension, so it is found too.
  for (const auto& row : rows)
    if (named == row.type || (!named.empty() && asks(row, "." + named))) return row.format;
  return std::nullopt;
}

std::string formatTypes() {
  std::string list;
  for (std::size_t i = 0; i < std::size(rows); ++i)
    list += (i == 0 ? "" : i + 1 == std::size(rows) ? " or " : ", ") + std::string(rows[i].type);
  return list;
}

const char* formatName(OutputFormat format) { return formatRow(format).name; }

bool formatHolds(OutputFormat format, std::uint64_t bytes) {
  // Room is left for the other chunks.
  constexpr std::uint64_t sizeFieldLimit = 0xFFFFFFFFull - (1u << 20);
  // The limit is 4294967295 - 1048576 = 4293918719 bytes, which is 1073479679 whole frames of
  // 16-bit stereo.
  return !formatRow(format).countsBytesIn32Bits || bytes <= sizeFieldLimit;
}

}  // namespace voxrender
