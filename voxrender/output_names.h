// Where each input's render goes: -o's name, or the input's name with the extension of its
// format (.wav unless -t names another), in -d's folder when one is given.
#pragma once

#include <optional>
#include <string>

#include "voxrender/output_formats.h"

namespace voxrender {

std::string outputFor(const std::optional<std::string>& output, const std::optional<std::string>& directory,
                      const std::optional<OutputFormat>& type, const std::string& input);

// The name two outputs share when they are one file by name alone (a/./b.wav and a/b.wav).
std::string sameNameKey(const std::string& output);

}  // namespace voxrender
