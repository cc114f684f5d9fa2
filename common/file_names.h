// The name rule that forces the ".VOC" extension on a file name.
#pragma once

#include <string>
#include <string_view>

namespace vox {

// The extension search starts at the last directory separator (`\` or `/`); the name is cut
// at the first '.' from there and `extension` appended.
std::string& replaceExtension(std::string& name, std::string_view extension);

// Letters a to z become A to Z; nothing else changes.
std::string& upperCaseAscii(std::string& text);

}  // namespace vox
