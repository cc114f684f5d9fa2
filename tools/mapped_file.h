// An input file mapped read-only, judged by its type before it is read, and kept safe from a
// cut: when another program cuts the file short while it is mapped, the pages that are gone
// read as zeros instead of ending the whole run by SIGBUS, and cutShort() tells the reader to
// give that input up.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/result.h"

namespace tools {

// Judges `path` as MappedFile::open does, without reading it and without waiting for a FIFO's
// writer: a failure ("not a regular file", "Is a directory", the system's reason) when it is no
// regular file that can be opened.
Result<void> isReadableRegularFile(const std::string& path);

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens `path` without waiting (a FIFO with no writer does not block) and judges it: a
  // failure when it cannot be opened ("No such file or directory"), is a folder ("Is a
  // directory") or is no regular file ("not a regular file").
  Result<void> open(const std::string& path);
  // Maps the whole file opened; a failure with the system's reason (an empty file has nothing
  // to map).
  Result<void> map();

  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }

  // Whether the file was cut short while mapped: a read met pages that were gone, or the file
  // is now shorter than it was.
  bool cutShort() const;
  // Gives back the memory the pages read so far hold; the next read of them comes from the
  // page cache.
  void releaseResidentPages() const;

 private:
  int fd_ = -1;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int slot_ = -1;  // among the mappings that the SIGBUS handler knows
};

}  // namespace tools
