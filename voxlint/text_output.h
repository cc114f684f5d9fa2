// The checker's output: one buffer in front of a stdio stream, with the few conversions that
// every block line needs done by hand. Parsing a printf format for each field was most of the
// cost of a walk over many small blocks; the hand conversions give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace voxlint {

class TextOutput {
 public:
  void setStream(std::FILE* stream);
  std::FILE* stream() const { return stream_; }

  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void put(std::string_view text);
  // What "%0<digits>X" prints: uppercase hexadecimal, at least `digits` wide with leading zeros.
  void putHex(std::uint32_t value, int digits);
  // What "%-<width>u" prints: decimal, padded on the right with blanks to `width`.
  void putDecimal(std::uint32_t value, int width = 0);
  // What "%-<width>s" prints.
  void putPadded(std::string_view text, int width);
  // Any other format, for the texts that are printed once or seldom.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Hands the buffered text to the stream and flushes the stream.
  void flush();
  // Drops buffered text, for a fresh start.
  void discard() { used_ = 0; }

 private:
  std::FILE* stream_ = stdout;
  std::size_t used_ = 0;
  char buffer_[1 << 16];
};

}  // namespace voxlint
