/*
 * Carries out DOS-style file operations on the host's descriptors; a handle is the descriptor's
 * own number. Opening and creating first turn the DOS name into a host path, one component at a
 * time, and closing, reading and writing then work on the handle alone. Each of these five
 * operations asks the seam for a fault before it touches the file, and ends in finish, which sets
 * dosFailed and tells the observer. The identity queries go round that path, so they leave
 * dosFailed as the last operation set it. The seam and dosFailed are shared by the whole process.
 */
#include "common/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

namespace vox {

std::uint16_t dosFailed = 0;

namespace {

DosSeam seam;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, must be
// equal.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// lstat does not follow links, so a link whose target is missing still counts as an entry and
// keeps its exact name.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` that matches `component` without regard to case, if any.
std::optional<std::string> findIgnoringCase(const std::string& directory, std::string_view component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir)) {
    if (sameIgnoringCase(entry->d_name, component)) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return std::nullopt;
  // readdir gives entries in no fixed order; taking the smallest in byte order makes the choice
  // repeatable. With `Song.voc` and `SONG.voc` present, `song.voc` finds `SONG.voc`.
  return *std::min_element(matches.begin(), matches.end());
}

// Records the outcome of one operation: sets dosFailed and tells the observer.
std::uint16_t finish(DosOperation op, std::uint16_t handle, std::uint16_t count, std::uint16_t result,
                     bool failed) {
  // Set before the observer runs, so that the observer already sees the new value.
  dosFailed = failed ? 1 : 0;
  if (seam.observe) seam.observe(DosCallRecord{op, handle, count, result, failed});
  return result;
}

// A value means that the caller must report this code and skip the host call; with no hook set,
// the operation goes ahead.
std::optional<std::uint16_t> injectedFault(DosOperation op, std::uint16_t handle, std::uint16_t count) {
  if (!seam.fault) return std::nullopt;
  return seam.fault(op, handle, count);
}

// DOS tells "file not found" (the directory exists) from "path not found" (it does not).
std::uint16_t notFoundCode(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return dosError::fileNotFound;
  // For `/x.voc` the slash is at 0 and the parent is the root itself, where substr would give an
  // empty path.
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dosError::fileNotFound;
  return dosError::pathNotFound;
}

// Handles 0 to 2 are the standard streams and never a file's, as under DOS. A program started
// with one of them closed would otherwise get it for a file, and what it prints would land there.
int awayFromStandardHandles(int fd) {
  if (fd > STDERR_FILENO) return fd;
  // Takes the lowest free descriptor from 3 up: with standard input closed, open may return 0, and
  // the file moves to 3 or above.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int err = errno;
  ::close(fd);
  // The close may change errno, and openWith reads it when the duplication failed.
  errno = err;
  return moved;
}

std::uint16_t openWith(DosOperation op, const std::string& path, int flags) {
  if (auto code = injectedFault(op, 0, 0)) return finish(op, 0, 0, *code, true);
  if (path.empty()) return finish(op, 0, 0, dosError::fileNotFound, true);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    // ENOENT alone does not say whether the file or its directory is missing, so notFoundCode
    // looks at the parent.
    std::uint16_t code = err == ENOENT ? notFoundCode(path) : dosErrorFromErrno(err);
    return finish(op, 0, 0, code, true);
  }
  fd = awayFromStandardHandles(fd);
  if (fd < 0) return finish(op, 0, 0, dosErrorFromErrno(errno), true);
  if (fd > 0xFFFF) {  // a DOS handle is 16 bits wide
    ::close(fd);
    return finish(op, 0, 0, dosError::tooManyOpenFiles, true);
  }
  return finish(op, static_cast<std::uint16_t>(fd), 0, static_cast<std::uint16_t>(fd), false);
}

// A handle that is open, but not for this direction, is denied; one that is not open is invalid.
std::uint16_t transferErrorCode(std::uint16_t handle, int err) {
  // The host gives EBADF both for a closed handle and for a read on one opened for writing only.
  // F_GETFD succeeds on any open descriptor, which separates the two: code 5 if open, 6 if not.
  if (err == EBADF && ::fcntl(handle, F_GETFD) != -1) return dosError::accessDenied;
  return dosErrorFromErrno(err);
}

}  // namespace

// Replaces both hooks at once; a default DosSeam removes them.
void setDosSeam(DosSeam newSeam) { seam = std::move(newSeam); }

// Several host errors share one DOS code, and those without a case become a general failure.
std::uint16_t dosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return dosError::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dosError::pathNotFound;
    case EMFILE:
    case ENFILE: return dosError::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return dosError::accessDenied;
    case EBADF: return dosError::invalidHandle;
    case ENOMEM: return dosError::insufficientMemory;
    case EINVAL: return dosError::invalidFunction;
    default: return dosError::generalFailure;
  }
}

std::string hostPath(std::string_view dosName) {
  std::string result;
  std::size_t pos = 0;
  // A run of leading separators becomes one '/', which keeps the path absolute.
  if (!dosName.empty() && isSeparator(dosName[0])) {
    result.push_back('/');
    while (pos < dosName.size() && isSeparator(dosName[pos])) ++pos;
  }
  bool matching = true;  // once a component has no entry, the rest cannot have one either
  while (pos < dosName.size()) {
    std::size_t end = pos;
    while (end < dosName.size() && !isSeparator(dosName[end])) ++end;
    std::string component(dosName.substr(pos, end - pos));
    std::string directory = result;
    if (!directory.empty() && directory.back() != '/') directory += '/';
    std::string candidate = directory;
    candidate.append(component);
    // An exact entry wins over one that differs in case, and the directory is scanned only when
    // there is none. For `SONGS\A.VOC` with `songs/a.voc` on disk, the first pass turns `SONGS`
    // into `songs`, so the second scans `songs` and finds `a.voc`.
    if (matching && component != "." && component != ".." && !exists(candidate)) {
      std::string dirForScan = result.empty() ? "." : result;
      if (auto found = findIgnoringCase(dirForScan, component)) {
        component = *found;
      } else {
        matching = false;
      }
    }
    result = std::move(directory);
    result.append(component);
    pos = end;
    bool trailing = false;
    while (pos < dosName.size() && isSeparator(dosName[pos])) {
      ++pos;
      trailing = true;
    }
    // Separators at the end are kept as a single '/'; those between components are added when the
    // next component is joined.
    if (trailing && pos == dosName.size()) result += '/';
  }
  return result;
}

std::uint16_t dosOpen(const std::string& name) {
  return openWith(DosOperation::Open, hostPath(name), O_RDONLY);
}

std::uint16_t dosCreate(const std::string& name) { return dosCreate(dosResolveName(name)); }

DosResolvedName dosResolveName(const std::string& name) { return {hostPath(name)}; }

std::uint16_t dosCreate(const DosResolvedName& name) {
  // A file-size limit must show as a short write ("disk full"), not kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // An existing file is emptied, and the handle can be read as well as written.
  return openWith(DosOperation::Create, name.hostPath, O_RDWR | O_CREAT | O_TRUNC);
}

std::uint16_t dosClose(std::uint16_t handle) {
  if (auto code = injectedFault(DosOperation::Close, handle, 0))
    return finish(DosOperation::Close, handle, 0, *code, true);
  if (::close(handle) != 0) return finish(DosOperation::Close, handle, 0, dosErrorFromErrno(errno), true);
  return finish(DosOperation::Close, handle, 0, 0, false);
}

std::uint16_t dosRead(std::uint16_t handle, std::uint16_t count, void* buffer) {
  if (auto code = injectedFault(DosOperation::Read, handle, count))
    return finish(DosOperation::Read, handle, count, *code, true);
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Never passes count, so it fits the 16-bit result again at the end.
  std::uint32_t total = 0;
  // Pipes and terminals deliver in pieces; DOS delivers the whole count unless the file ends.
  while (total < count) {
    ssize_t got = ::read(handle, bytes + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes have arrived reports the code, not the partial count.
      return finish(DosOperation::Read, handle, count, transferErrorCode(handle, errno), true);
    }
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  return finish(DosOperation::Read, handle, count, static_cast<std::uint16_t>(total), false);
}

std::uint16_t dosWrite(std::uint16_t handle, std::uint16_t count, const void* buffer) {
  if (auto code = injectedFault(DosOperation::Write, handle, count))
    return finish(DosOperation::Write, handle, count, *code, true);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint32_t total = 0;
  // The host may take fewer bytes than asked, so the loop goes on from where it stopped. If 600 of
  // 1000 bytes fit and the next write reports ENOSPC, the result is 600 with dosFailed 0.
  while (total < count) {
    ssize_t put = ::write(handle, bytes + total, count - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;  // full disk: a short count
      return finish(DosOperation::Write, handle, count, transferErrorCode(handle, errno), true);
    }
    if (put == 0) break;
    total += static_cast<std::uint32_t>(put);
  }
  return finish(DosOperation::Write, handle, count, static_cast<std::uint16_t>(total), false);
}

bool dosSameFile(std::uint16_t first, std::uint16_t second) {
  struct stat a, b;
  if (::fstat(first, &a) != 0 || ::fstat(second, &b) != 0) return false;
  // An inode number is unique only within its device, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<DosFileIdentity> dosFileIdentity(const DosResolvedName& name) {
  struct stat st;
  if (name.hostPath.empty() || ::stat(name.hostPath.c_str(), &st) != 0) return std::nullopt;
  return DosFileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<DosFileIdentity> dosFileIdentity(const std::string& name) {
  return dosFileIdentity(dosResolveName(name));
}

bool dosSameFileByName(const std::string& first, const std::string& second) {
  auto identity = dosFileIdentity(first);
  // The first test matters when both files are missing: two empty optionals compare equal.
  return identity && dosFileIdentity(second) == identity;
}

}  // namespace vox
