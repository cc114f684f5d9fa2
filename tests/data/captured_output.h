// The output seam's other end: a stdio stream that keeps what a program writes to it. A
// program's setOutput takes stream(); text() gives back every byte written so far.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace fixtures {

class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::FILE* stream() const { return stream_; }
  std::string text();

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
};

}  // namespace fixtures
