/*
 * Converts text between code page 437 and UTF-8, with one table for the upper 128 bytes used in
 * both directions. Going out, a byte indexes the table and the character is encoded; coming back,
 * a strict decoder yields one character at a time and the table is searched for it. ASCII bypasses
 * the table both ways.
 */
#include "tools/code_page.h"

#include <array>
#include <cstdint>

#include "common/code_page_437.h"

namespace tools {

namespace {

constexpr const auto& upperHalf = vox::codePage437UpperHalf;

// Three bytes are enough, as the code page has no character above U+FFFF. Byte 82h is U+00E9,
// which gives C3 A9.
void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character at `at` and its length in bytes; none (length 0) for a byte that starts no
// well-formed UTF-8 sequence.
std::pair<char32_t, std::size_t> nextUtf8(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  // 80h..C1h start nothing: they are continuation bytes or leads of overlong forms.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {0, 0};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past
  // Unicode's end.
  if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

}  // namespace

std::string utf8FromCp437(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) putUtf8(out, b < 0x80 ? char32_t{b} : upperHalf[b - 0x80]);
  return out;
}

std::string cp437FromUtf8(const std::string& text, std::size_t& unmapped) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = nextUtf8(text, at);
    // A bad byte is passed over alone, so decoding picks up again at the next one.
    at += length == 0 ? 1 : length;
    if (length != 0 && c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The table's size stands for "not found"; a malformed byte skips the search and keeps it.
    std::size_t found = upperHalf.size();
    for (std::size_t i = 0; length != 0 && i < upperHalf.size(); ++i)
      if (upperHalf[i] == c) found = i;
    if (found == upperHalf.size()) {
      ++unmapped;
      out += '?';
    } else {
      out += static_cast<char>(0x80 + found);
    }
  }
  return out;
}

}  // namespace tools
