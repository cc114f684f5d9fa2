// The checker's output: one buffer in front of a stdio stream, with the few conversions that
// every block line needs done by hand. A walk over many small blocks is mostly this text, so
// each field is written into the buffer in one piece (room is made for it first) instead of a
// call, and a check for a full buffer, per character; the bytes are those of the printf formats.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace voxlint {

class TextOutput {
 public:
  void setStream(std::FILE* stream);
  std::FILE* stream() const { return stream_; }

  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    if (text.size() > sizeof buffer_ - used_) return putLong(text);
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // What "%0<digits>X" prints: uppercase hexadecimal, at least `digits` wide with leading zeros.
  void putHex(std::uint32_t value, int digits) {
    if (digits > 8) return putWideHex(value, digits);
    char* end = formatHex(room(8), value, digits);
    used_ = static_cast<std::size_t>(end - buffer_);
  }
  // The same written at `at`, which has room for 8 characters, for a caller that makes a piece
  // of a line on its own and hands it over in one put. Returns the end of the digits.
  static char* formatHex(char* at, std::uint32_t value, int digits) {
    int n = std::max(1, (static_cast<int>(std::bit_width(value)) + 3) / 4);
    n = std::max(n, digits);
    char* end = at + n;
    char* p = end;
    for (int left = n; left >= 2; left -= 2, value >>= 8) {
      p -= 2;
      std::memcpy(p, hexPairs[value & 0xFF], 2);
    }
    if (n % 2 != 0) *--p = hexPairs[value & 0xF][1];
    return end;
  }
  // What "%-<width>u" prints: decimal, padded on the right with blanks to `width`.
  void putDecimal(std::uint32_t value, int width = 0) {
    int n = 1;
    for (std::uint32_t rest = value / 10; rest != 0; rest /= 10) ++n;
    if (width > fieldWidth) return putWideDecimal(value, n, width);
    char* p = room(fieldWidth);
    std::memset(p, ' ', fieldWidth);
    used_ += static_cast<std::size_t>(std::max(n, width));
    for (char* q = p + n; q != p; value /= 10) *--q = static_cast<char>('0' + value % 10);
  }
  // What "%-<width>s" prints.
  void putPadded(std::string_view text, int width) {
    if (text.size() > fieldWidth || width > fieldWidth) return putWidePadded(text, width);
    char* p = room(fieldWidth);
    std::memset(p, ' ', fieldWidth);
    std::memcpy(p, text.data(), text.size());
    used_ += std::max(text.size(), static_cast<std::size_t>(width));
  }
  // What "%1.2f" prints for the double nearest to numerator / denominator.
  void putHundredths(std::uint32_t numerator, std::uint32_t denominator);
  // Any other format, for the texts that are printed once or seldom.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Hands the buffered text to the stream and flushes the stream.
  void flush();
  // Drops buffered text, for a fresh start.
  void discard() { used_ = 0; }

 private:
  // Where the next `size` bytes go (at most the buffer's size): the buffer is handed on first
  // when they would not fit. The caller counts what it wrote into used_.
  char* room(std::size_t size) {
    if (sizeof buffer_ - used_ < size) flush();
    return buffer_ + used_;
  }
  // The two digits of each byte value.
  static const char hexPairs[256][2];
  // The fields wider than the block lines' take the slow road.
  static constexpr int fieldWidth = 32;
  void putLong(std::string_view text);
  void putBlanks(int count);
  void putWideHex(std::uint32_t value, int digits);
  void putWideDecimal(std::uint32_t value, int digits, int width);
  void putWidePadded(std::string_view text, int width);

  std::FILE* stream_ = stdout;
  std::size_t used_ = 0;
  char buffer_[1 << 16];
};

}  // namespace voxlint
