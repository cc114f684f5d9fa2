// An output written under a hidden temporary name beside it and renamed over it only once all
// of it is written, so that a failed run leaves no partial file and an older output as it was.
// For the modern tools, which run on POSIX directly.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tools {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes and removes the temporary file unless it was renamed into place
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside `path`, with the mode any new file gets. False with the
  // system's reason in `reason` when it cannot be made.
  bool create(const std::string& path, std::string& reason);
  // For a library that writes by descriptor; the file stays open until commit or discard.
  int descriptor() const { return fd_; }
  const std::string& temporaryPath() const { return temporary_; }

  // Buffered writes; the first one that fails is reported by commit.
  void write(const std::uint8_t* bytes, std::size_t size);
  // Writes out what is buffered, syncs it to the disk when asked, closes it and renames it to
  // the output's name. False with `error` set ("cannot write: ..." or "cannot rename the
  // finished file into place: ..."); the temporary file is then removed by discard or the
  // destructor.
  bool commit(std::string& error, bool sync = true);
  // Closes and removes the temporary file now.
  void discard();

 private:
  bool close();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;  // made on the first write; it owns the descriptor then
  int writeError_ = 0;           // errno of the first write that failed
};

// The folder that the temporary file of `path` goes to.
std::string folderOf(const std::string& path);

// Reads the process's umask for the mode of new files. It is read once: call this before any
// thread starts (umask can only be read by setting it); create reads it otherwise.
void readFileModeMask();

// True when `path` names an existing file on `device` with `inode`.
bool isFile(const std::string& path, dev_t device, ino_t inode);
// True when both names lead to one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tools
