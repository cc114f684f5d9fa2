/*
 * Collects stdio output in a heap buffer that open_memstream grows and reports through buffer_ and
 * size_.
 */
#include "tests/data/captured_output.h"

#include <cstdlib>
#include <stdexcept>

namespace fixtures {

CapturedOutput::CapturedOutput() : stream_(open_memstream(&buffer_, &size_)) {
  if (stream_ == nullptr) throw std::runtime_error("cannot open a memory stream");
}

CapturedOutput::~CapturedOutput() {
  // Closing can still touch buffer_, so the buffer is freed afterwards.
  std::fclose(stream_);
  std::free(buffer_);
}

std::string CapturedOutput::text() {
  // Until this flush, buffer_ and size_ may lag behind what was written.
  std::fflush(stream_);
  return {buffer_, size_};
}

}  // namespace fixtures
