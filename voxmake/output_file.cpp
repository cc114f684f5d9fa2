/*
 * Builds an output under a temporary name and moves it into place at the end. The calls go create,
 * then any number of writes, then one commit; write returns nothing and only records its first
 * error, which commit reports. sameFile stands apart from this and compares two existing paths.
 */
#include "voxmake/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace voxmake {

namespace {

constexpr std::size_t bufferBytes = 1 << 20;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

// Covers a run given up at any point: file_ is null once commit has closed it, and temporary_ is
// empty once the rename is done.
OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool OutputFile::create(const std::string& path, std::string& error) {
  path_ = path;
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // A hidden name beside the output, unique through mkstemp.
  std::string leaf = ".";
  leaf += target.filename().string();
  leaf += ".XXXXXX";
  const std::string name = (folder / leaf).string();
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = reason(errno);
    return false;
  }
  temporary_ = pattern.data();
  // mkstemp makes the file for its owner alone; an output is made as any new file is.
  const mode_t mask = umask(0);
  // umask tells the mask only by setting another, so the old one goes straight back. With 022 the
  // file gets mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    error = reason(errno);
    close(fd);
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, bufferBytes);
  return true;
}

void OutputFile::write(const std::uint8_t* bytes, std::size_t size) {
  // After a failure later writes do nothing, so the first errno is kept.
  if (writeError_ != 0 || size == 0) return;
  if (std::fwrite(bytes, 1, size, file_) != size) writeError_ = errno != 0 ? errno : EIO;
}

bool OutputFile::commit(std::string& error) {
  if (writeError_ == 0 && std::fflush(file_) != 0) writeError_ = errno;
  // Synced before the rename, so the output's name is not given to data still waiting to reach the
  // disk.
  if (writeError_ == 0 && fsync(fileno(file_)) != 0) writeError_ = errno;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (writeError_ == 0 && closed != 0) writeError_ = errno;
  if (writeError_ != 0) {
    error = "cannot write: " + reason(writeError_);
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot rename the finished file into place: " + reason(errno);
    return false;
  }
  temporary_.clear();
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace voxmake
