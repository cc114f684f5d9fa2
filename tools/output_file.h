// An output file, written whatever its name leads to:
// - a regular file, or a name that does not exist, is written under a short hidden temporary
//   name beside it, synced and renamed over it only once all of it is written, so that a failed
//   run leaves no partial file and an older output as it was (with its mode and, where the
//   process may, its owner);
// - a character device or a FIFO that exists is written straight into (/dev/null swallows,
//   a reader of the FIFO gets the bytes);
// - a symbolic link is followed to its target, which is then written as above.
// For the modern tools, which run on POSIX directly.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes, and removes the temporary file unless it was renamed into place
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output of `path` as above. False with the system's reason in `reason` when it
  // cannot be made (a block device or socket is refused: "is not a regular file, character
  // device or FIFO").
  bool create(const std::string& path, std::string& reason);
  // Opens the process's standard output as the output, written straight into whatever it is
  // (a pipe, a terminal, a file it was sent to): a copy of its descriptor, nothing renamed.
  bool createOnStandardOutput(std::string& reason);
  // For a library that writes by descriptor; the file stays open until commit or discard.
  int descriptor() const { return fd_; }
  // Empty when the output is written straight into a device or FIFO.
  const std::string& temporaryPath() const { return temporary_; }
  // The file that is written: `path` with its symbolic links followed.
  const std::string& target() const { return target_; }
  // Whether the output can be written out of order (a FIFO or a terminal cannot).
  bool seekable() const { return seekable_; }
  // Whether the output is standard output or a device or FIFO written straight into (also when
  // create failed to open it): no temporary file, nothing to read back.
  bool straight() const { return straight_; }

  // Buffered writes; the first one that fails is reported by commit.
  void write(const std::uint8_t* bytes, std::size_t size);
  // A failed write by descriptor (a library's), reported by commit; the first one counts.
  void noteError(int error);
  int error() const { return writeError_; }

  // Writes out what is buffered, syncs and closes the file and renames it to the output's name.
  // False with `error` set ("cannot write: ..." or "cannot rename the finished file into place:
  // ..."); the temporary file is then removed by discard or the destructor.
  bool commit(std::string& error);
  // Closes the file and removes the temporary file now.
  void discard();

 private:
  bool openStraight(std::string& reason);
  bool flush();
  bool close();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool seekable_ = true;
  bool straight_ = false;
  std::vector<std::uint8_t> buffer_;
  int writeError_ = 0;  // errno of the first write that failed
};

// The folder that the temporary file of `path` goes to.
std::string folderOf(const std::string& path);

// Reads the process's umask for the mode of new files. It is read once: call this before any
// thread starts (umask can only be read by setting it); create reads it otherwise.
void readFileModeMask();

// `path` with its symbolic links followed to the name they end at, which need not exist.
// False with the reason (a loop of links, a link that cannot be read).
bool followLinks(const std::string& path, std::string& target, std::string& reason);

// True when `path` names an existing file on `device` with `inode`.
bool isFile(const std::string& path, dev_t device, ino_t inode);
// True when both names lead to one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// What two output names are compared by within a run: an existing file's device and inode,
// else the name with its folder's links and dots resolved, so that one output reached through a
// linked folder, `..` or another spelling is seen as one.
std::string outputIdentity(const std::string& path);

}  // namespace tools
