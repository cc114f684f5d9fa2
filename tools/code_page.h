// Texts of voice files are bytes in the DOS code page 437; formats whose comments are UTF-8
// (FLAC, Ogg Vorbis) take them converted, and give them back so.
#pragma once

#include <string>

namespace tools {

// Each byte as the character code page 437 gives it, in UTF-8 (00h..7Fh stay as they are).
std::string utf8FromCp437(const std::string& bytes);

// UTF-8 back to code page 437. A character the code page lacks, or a byte that is not UTF-8,
// becomes '?' and counts in `unmapped`.
std::string cp437FromUtf8(const std::string& text, std::size_t& unmapped);

}  // namespace tools
