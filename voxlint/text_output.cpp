#include "voxlint/text_output.h"

#include <algorithm>
#include <cstdarg>
#include <string>

namespace voxlint {

void TextOutput::setStream(std::FILE* stream) {
  flush();
  stream_ = stream;
}

void TextOutput::put(std::string_view text) {
  while (!text.empty()) {
    if (used_ == sizeof buffer_) flush();
    std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
    text.copy(buffer_ + used_, n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextOutput::putHex(std::uint32_t value, int digits) {
  char text[8];
  int n = 0;
  do {
    text[n++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = n; i < digits; ++i) put('0');
  while (n > 0) put(text[--n]);
}

void TextOutput::putDecimal(std::uint32_t value, int width) {
  char text[10];
  int n = 0;
  do {
    text[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int printed = n;
  while (n > 0) put(text[--n]);
  for (; printed < width; ++printed) put(' ');
}

void TextOutput::putPadded(std::string_view text, int width) {
  put(text);
  for (int i = static_cast<int>(text.size()); i < width; ++i) put(' ');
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
