/*
 * Edits strings in place and returns the same string, so that calls can be chained.
 */
#include "common/file_names.h"

namespace vox {

namespace {

void cutAtDotFrom(std::string& name, std::size_t searchStart) {
  auto dot = name.find('.', searchStart);
  if (dot != std::string::npos) name.erase(dot);
}

}  // namespace

std::string& upperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string& replaceExtension(std::string& name, std::string_view extension) {
  // Searching from the last separator spares dots in directory names: `A.B\SONG` with `.VOC`
  // becomes `A.B\SONG.VOC`.
  auto separator = name.find_last_of("\\/");
  cutAtDotFrom(name, separator == std::string::npos ? 0 : separator);
  name += extension;
  return name;
}

}  // namespace vox
