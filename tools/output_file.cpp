#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "tools/interrupt.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t bufferBytes = 1 << 20;
// The temporary name keeps this much of the output's name, so that it stays short enough for
// any folder whatever the output's name is.
constexpr std::size_t temporaryNameKept = 16;
constexpr int mostLinksFollowed = 40;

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

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = done < 0 ? errno : EIO;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// An existing file's owner and mode given to the file that replaces it. The owner may be kept
// only by a process allowed to give it away; the group alone is tried then.
// A file that cannot keep its owner keeps no set-user-ID or set-group-ID bit either, as the
// system itself clears them when a file changes hands.
void keepOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID);
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  fchmod(fd, mode);
}

}  // namespace

std::string folderOf(const std::string& path) {
  const fs::path target(path);
  return target.has_parent_path() ? target.parent_path().string() : ".";
}

void readFileModeMask() { newFileMode(); }

bool followLinks(const std::string& path, std::string& target, std::string& why) {
  target = path;
  for (int hops = 0; hops <= mostLinksFollowed; ++hops) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    char text[PATH_MAX];
    const ssize_t length = readlink(target.c_str(), text, sizeof text);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
      why = reason(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const fs::path link(std::string(text, static_cast<std::size_t>(length)));
    target = link.is_absolute() ? link.string() : (fs::path(folderOf(target)) / link).string();
  }
  why = reason(ELOOP);
  return false;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& path, std::string& why) {
  discard();
  writeError_ = 0;
  seekable_ = true;
  straight_ = false;
  buffer_.clear();
  // A device or FIFO is opened by the name given: a link to one may be a descriptor's
  // (/dev/stdout), whose target is no name to follow.
  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode))) {
    target_ = path;
    return openStraight(why);
  }
  if (!followLinks(path, target_, why)) return false;
  const bool exists = stat(target_.c_str(), &old) == 0;
  // A name longer than its folder takes is told now, not at the rename after all the work.
  if (!exists && errno == ENAMETOOLONG) {
    why = reason(ENAMETOOLONG);
    return false;
  }
  if (exists && S_ISDIR(old.st_mode)) {
    why = reason(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    why = "is not a regular file, character device or FIFO";
    return false;
  }
  // A short hidden name beside the target, unique through mkstemp.
  const std::string name = fs::path(target_).filename().string();
  std::string hidden = ".";  // appended, not "." + name: g++ 12 -O3 warns of that (-Wrestrict)
  hidden += name.substr(0, temporaryNameKept);
  hidden += ".XXXXXX";
  std::string pattern = (fs::path(folderOf(target_)) / hidden).string();
  fd_ = temporary::make(pattern);
  if (fd_ < 0) {
    why = reason(errno);
    return false;
  }
  temporary_ = pattern;
  if (exists) {
    keepOwnerAndMode(fd_, old);
  } else {
    fchmod(fd_, newFileMode());
  }
  return true;
}

bool OutputFile::createOnStandardOutput(std::string& why) {
  discard();
  writeError_ = 0;
  buffer_.clear();
  target_.assign(1, '-');  // not = "-": g++ 12 -O3 warns of that (-Wrestrict)
  straight_ = true;
  fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) {
    why = reason(errno);
    return false;
  }
  seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
  return true;
}

// A device or FIFO is opened as it is: a FIFO's open waits for its reader, as any writer's does.
bool OutputFile::openStraight(std::string& why) {
  straight_ = true;
  do {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    why = reason(errno);
    return false;
  }
  seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
  return true;
}

void OutputFile::write(const std::uint8_t* bytes, std::size_t size) {
  if (writeError_ != 0 || size == 0 || fd_ < 0) return;
  if (buffer_.size() + size > bufferBytes && !flush()) return;
  if (size >= bufferBytes) {
    writeAll(fd_, bytes, size, writeError_);
    return;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::noteError(int error) {
  if (writeError_ == 0) writeError_ = error != 0 ? error : EIO;
}

bool OutputFile::flush() {
  if (writeError_ == 0 && !buffer_.empty()) writeAll(fd_, buffer_.data(), buffer_.size(), writeError_);
  buffer_.clear();
  return writeError_ == 0;
}

// Closes the descriptor; false with errno set.
bool OutputFile::close() {
  if (fd_ < 0) return true;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0;
}

bool OutputFile::commit(std::string& error) {
  flush();
  // Synced before the rename, so that a crash soon after leaves the old file or the whole new
  // one, never a name over a file whose data never reached the disk.
  if (writeError_ == 0 && !temporary_.empty() && fsync(fd_) != 0) noteError(errno);
  if (!close()) noteError(errno);
  if (writeError_ != 0) {
    error = "cannot write: " + reason(writeError_);
    return false;
  }
  if (temporary_.empty()) return true;
  if (!temporary::moveIntoPlace(temporary_, target_)) {
    error = "cannot rename the finished file into place: " + reason(errno);
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  close();
  buffer_.clear();
  if (!temporary_.empty()) temporary::remove(temporary_);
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

std::string outputIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0)
    return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  std::string target;
  std::string why;
  if (!followLinks(path, target, why)) target = path;
  std::error_code failed;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(target, failed), failed);
  return "name " + (failed ? fs::path(target).lexically_normal() : resolved).string();
}

}  // namespace tools
