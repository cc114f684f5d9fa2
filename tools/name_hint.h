// A hint for a name that is not there: the names in its folder that differ from it only in
// case (GAME.VOC for game.voc, as DOS-era tools write names).
#pragma once

#include <string>
#include <vector>

namespace tools {

// The paths, in `path`'s folder, whose last part equals `path`'s but for ASCII case; sorted.
// None when `path` exists, or its folder cannot be read.
std::vector<std::string> otherCaseNames(const std::string& path);

// " (there is GAME.VOC)" for a missing name with such a neighbour, or nothing.
std::string otherCaseHint(const std::string& path);

}  // namespace tools
