// An input file mapped read-only, judged by its type before it is read, and kept safe from a
// cut: when another program cuts the file short while it is mapped, the pages that are gone
// read as zeros instead of ending the whole run by SIGBUS, and cutShort() tells the reader to
// give that input up.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

// Judges `path` as MappedFile::open does, without reading it and without waiting for a FIFO's
// writer: false with `error` set ("not a regular file", "is a directory", the system's reason)
// when it is no regular file that can be opened.
bool isReadableRegularFile(const std::string& path, std::string& error);

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens `path` without waiting (a FIFO with no writer does not block) and judges it: false
  // with `error` set when it cannot be opened ("No such file or directory"), is a folder ("is a
  // directory") or is no regular file ("not a regular file").
  bool open(const std::string& path, std::string& error);
  // Maps the whole file opened; false with the system's reason (an empty file has nothing to
  // map).
  bool map(std::string& error);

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
