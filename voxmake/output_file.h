// The output written to a temporary file beside it and renamed over it only once all of it is
// written, so that a failed run leaves no partial file and an older output as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace voxmake {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside `path`; false with `error` set when it cannot be made.
  bool create(const std::string& path, std::string& error);
  void write(const std::uint8_t* bytes, std::size_t size);
  // Writes out what is buffered, syncs it and renames it to the output's name.
  bool commit(std::string& error);

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int writeError_ = 0;  // errno of the first write that failed
};

// True when both names lead to one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace voxmake
