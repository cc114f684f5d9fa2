/*
 * Carries an output from a temporary file to its final name. create makes the file, write or a
 * user of the descriptor fills it, and commit flushes, syncs, closes and renames it. A failed
 * write is kept in writeError_ until commit reports it. temporary_ holds a name for as long as
 * there is a file to remove, which is how discard and the destructor know whether to unlink.
 */
#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tools {

namespace {

constexpr std::size_t bufferBytes = 1 << 20;

std::string reason(int error) { return std::strerror(error); }

// mkstemp makes a file for its owner alone; an output is made as any new file is.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 this gives 0644.
    return 0666 & ~mask;
  }();
  return mode;
}

}  // namespace

std::string folderOf(const std::string& path) {
  const std::filesystem::path target(path);
  // A bare name such as "out.wav" has no parent and gives ".". Staying in the output's own folder
  // lets the rename work within one file system.
  return target.has_parent_path() ? target.parent_path().string() : ".";
}

void readFileModeMask() { newFileMode(); }

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& path, std::string& reason) {
  // Drops an unfinished file from an earlier create, whose descriptor and name would be lost
  // below.
  discard();
  path_ = path;
  // A hidden name beside the output, unique through mkstemp.
  std::string pattern = (std::filesystem::path(folderOf(path)) /
                         ("." + std::filesystem::path(path).filename().string() + ".XXXXXX"))
                            .string();
  // Replaces the X's in place, so pattern holds the real name afterwards.
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    // The parameter hides the helper of the same name, hence the qualifier.
    reason = tools::reason(errno);
    return false;
  }
  temporary_ = pattern;
  fchmod(fd_, newFileMode());
  writeError_ = 0;
  return true;
}

void OutputFile::write(const std::uint8_t* bytes, std::size_t size) {
  // Nothing more is written after a failure, so the first errno is the one kept.
  if (writeError_ != 0 || size == 0) return;
  if (stream_ == nullptr) {
    stream_ = fdopen(fd_, "wb");
    if (stream_ == nullptr) {
      writeError_ = errno;
      return;
    }
    std::setvbuf(stream_, nullptr, _IOFBF, bufferBytes);
  }
  // EIO stands in for a zero errno, as a zero in writeError_ would read as success.
  if (std::fwrite(bytes, 1, size, stream_) != size) writeError_ = errno != 0 ? errno : EIO;
}

// Closes the descriptor (through the stream when there is one); false with errno set.
bool OutputFile::close() {
  int closed = 0;
  if (stream_ != nullptr) {
    // This closes the descriptor too, so it must not be closed a second time.
    closed = std::fclose(stream_);
  } else if (fd_ >= 0) {
    closed = ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  return closed == 0;
}

bool OutputFile::commit(std::string& error, bool sync) {
  // The order matters: fsync sees only what has left the stream's buffer, and the descriptor is
  // gone after close.
  if (writeError_ == 0 && stream_ != nullptr && std::fflush(stream_) != 0) writeError_ = errno;
  if (writeError_ == 0 && sync && fsync(fd_) != 0) writeError_ = errno;
  if (!close() && writeError_ == 0) writeError_ = errno;
  if (writeError_ != 0) {
    error = "cannot write: " + reason(writeError_);
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot rename the finished file into place: " + reason(errno);
    return false;
  }
  // The name now belongs to no temporary file, so the destructor has nothing to unlink.
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  close();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool isFile(const std::string& path, dev_t device, ino_t inode) {
  struct stat info {};
  // stat follows symbolic links, so a link to the file matches as well.
  return stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  return stat(a.c_str(), &first) == 0 && isFile(b, first.st_dev, first.st_ino);
}

}  // namespace tools
