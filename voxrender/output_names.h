// Where each input's render goes: -o's name, or the input's name with .wav for its extension,
// in -d's folder when one is given.
#pragma once

#include <optional>
#include <string>

namespace voxrender {

std::string outputFor(const std::optional<std::string>& output, const std::optional<std::string>& directory,
                      const std::string& input);

// The name two outputs share when they are one file by name alone (a/./b.wav and a/b.wav).
std::string sameNameKey(const std::string& output);

}  // namespace voxrender
