#include "voxlint/text_output.h"

#include <algorithm>
#include <cstdarg>
#include <string>

namespace voxlint {

constexpr char TextOutput::hexPairs[256][2] = {
#define VOX_HEX_ROW(h)                                                                                \
  {h, '0'}, {h, '1'}, {h, '2'}, {h, '3'}, {h, '4'}, {h, '5'}, {h, '6'}, {h, '7'}, {h, '8'}, {h, '9'}, \
      {h, 'A'}, {h, 'B'}, {h, 'C'}, {h, 'D'}, {h, 'E'}, {                                             \
    h, 'F'                                                                                            \
  }
    VOX_HEX_ROW('0'), VOX_HEX_ROW('1'), VOX_HEX_ROW('2'), VOX_HEX_ROW('3'),
    VOX_HEX_ROW('4'), VOX_HEX_ROW('5'), VOX_HEX_ROW('6'), VOX_HEX_ROW('7'),
    VOX_HEX_ROW('8'), VOX_HEX_ROW('9'), VOX_HEX_ROW('A'), VOX_HEX_ROW('B'),
    VOX_HEX_ROW('C'), VOX_HEX_ROW('D'), VOX_HEX_ROW('E'), VOX_HEX_ROW('F'),
#undef VOX_HEX_ROW
};

void TextOutput::setStream(std::FILE* stream) {
  flush();
  stream_ = stream;
}

void TextOutput::putLong(std::string_view text) {
  while (!text.empty()) {
    if (used_ == sizeof buffer_) flush();
    std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
    text.copy(buffer_ + used_, n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextOutput::putBlanks(int count) {
  while (count > 0) {
    if (used_ == sizeof buffer_) flush();
    std::size_t n = std::min(static_cast<std::size_t>(count), sizeof buffer_ - used_);
    std::memset(buffer_ + used_, ' ', n);
    used_ += n;
    count -= static_cast<int>(n);
  }
}

void TextOutput::putWideHex(std::uint32_t value, int digits) {
  for (int i = 8; i < digits; ++i) put('0');
  putHex(value, 8);
}

void TextOutput::putWideDecimal(std::uint32_t value, int digits, int width) {
  putDecimal(value);
  putBlanks(width - digits);
}

void TextOutput::putWidePadded(std::string_view text, int width) {
  put(text);
  putBlanks(width - static_cast<int>(text.size()));
}

void TextOutput::putHundredths(std::uint32_t numerator, std::uint32_t denominator) {
  // printf rounds the double's exact value to the nearest hundredth. The double is within a
  // relative 2^-53 of the quotient, and a quotient of 32-bit numbers that is not itself halfway
  // between two hundredths lies at least 1/(200 * denominator) from halfway: far more than
  // that error. So the quotient's own rounding, done in integers, is printf's, except exactly
  // halfway, where the double's side of it decides; printf does those (and a zero denominator).
  std::uint64_t scaled = std::uint64_t{numerator} * 100;
  std::uint64_t hundredths = denominator == 0 ? 0 : scaled / denominator;
  std::uint64_t twiceRest = denominator == 0 ? 0 : 2 * (scaled % denominator);
  if (denominator == 0 || twiceRest == denominator) {
    printf("%1.2f", static_cast<double>(numerator) / denominator);
    return;
  }
  if (twiceRest > denominator) ++hundredths;
  putDecimal(static_cast<std::uint32_t>(hundredths / 100));
  char* p = room(3);
  p[0] = '.';
  p[1] = static_cast<char>('0' + hundredths / 10 % 10);
  p[2] = static_cast<char>('0' + hundredths % 10);
  used_ += 3;
}

void TextOutput::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[128];
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    put(std::string_view(small, static_cast<std::size_t>(n)));
  } else if (n > 0) {
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    put(std::string_view(large.data(), static_cast<std::size_t>(n)));
  }
  va_end(again);
  va_end(args);
}

void TextOutput::flush() {
  if (used_ != 0) std::fwrite(buffer_, 1, used_, stream_);
  used_ = 0;
  std::fflush(stream_);
}

}  // namespace voxlint
