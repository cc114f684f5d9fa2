/*
 * Derives output names from the text of the paths alone, without looking at the disk.
 */
#include "voxrender/output_names.h"

#include <filesystem>

namespace voxrender {

std::string outputFor(const std::optional<std::string>& output, const std::optional<std::string>& directory,
                      const std::optional<OutputFormat>& type, const std::string& input) {
  if (output) return *output;
  std::filesystem::path path(input);
  // Only the last extension is replaced: a.b.voc becomes a.b.wav, and a name without one gains it.
  path.replace_extension(formatRow(type.value_or(OutputFormat::Wav)).extension);
  if (directory) return (std::filesystem::path(*directory) / path.filename()).string();
  return path.string();
}

std::string sameNameKey(const std::string& output) {
  return std::filesystem::path(output).lexically_normal().string();
}

}  // namespace voxrender
