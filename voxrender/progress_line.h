// The progress line on a terminal: files done and the time left, for work of more than a second.
#pragma once

#include <chrono>
#include <cstddef>

namespace voxrender {

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);

  // `fraction` of the whole work is done.
  void show(std::size_t filesDone, std::size_t files, double fraction);
  // Clears the line before other text goes to standard error.
  void clear();

 private:
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  bool shown_ = false;
};

}  // namespace voxrender
