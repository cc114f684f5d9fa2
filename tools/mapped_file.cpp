#include "tools/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "tools/messages.h"

namespace tools {

namespace {

// The mappings that a SIGBUS may concern. The handler reads them lock-free: a slot's range is
// set before it is marked used, and a slot is let go before its mapping is undone.
struct Mapping {
  std::atomic<bool> used{false};
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr int mappingSlots = 1024;  // one for each job at most
Mapping mappings[mappingSlots];
std::mutex slotsMutex;

// A read of a page that the file's cut took away: the pages from there to the mapping's end
// become zeros, the mapping is marked cut, and the read goes on. A fault elsewhere is no
// concern of ours: the default action ends the run.
extern "C" void onBusError(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (auto& mapping : mappings) {
    if (!mapping.used.load()) continue;
    const std::uintptr_t start = mapping.start.load();
    const std::uintptr_t end = mapping.end.load();
    if (address < start || address >= end) continue;
    const std::uintptr_t from = address & ~(page - 1);
    void* zeros = mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    mapping.cut.store(true);
    return;
  }
  std::signal(signal, SIG_DFL);
}

void catchBusErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
  });
}

int holdMapping(const void* data, std::size_t size) {
  std::lock_guard lock(slotsMutex);
  for (int i = 0; i < mappingSlots; ++i) {
    if (mappings[i].used.load()) continue;
    mappings[i].start.store(reinterpret_cast<std::uintptr_t>(data));
    mappings[i].end.store(reinterpret_cast<std::uintptr_t>(data) + size);
    mappings[i].cut.store(false);
    mappings[i].used.store(true);
    return i;
  }
  return -1;
}

}  // namespace

Result<void> isReadableRegularFile(const std::string& path) {
  MappedFile file;
  return file.open(path);
}

MappedFile::~MappedFile() {
  if (slot_ >= 0) mappings[slot_].used.store(false);
  if (data_ != nullptr) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

Result<void> MappedFile::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return failure(systemReason(errno));
  struct stat info {};
  if (fstat(fd_, &info) != 0) return failure(systemReason(errno));
  if (S_ISDIR(info.st_mode)) return failure(words::isADirectory());
  if (!S_ISREG(info.st_mode)) return failure("not a regular file");
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  size_ = static_cast<std::size_t>(info.st_size);
  return success();
}

Result<void> MappedFile::map() {
  catchBusErrors();
  void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) return failure(systemReason(errno));
  data_ = static_cast<std::uint8_t*>(mapped);
  slot_ = holdMapping(data_, size_);
  madvise(data_, size_, MADV_SEQUENTIAL);
  return success();
}

bool MappedFile::cutShort() const {
  if (slot_ >= 0 && mappings[slot_].cut.load()) return true;
  struct stat info {};
  return fd_ >= 0 && fstat(fd_, &info) == 0 && static_cast<std::size_t>(info.st_size) < size_;
}

void MappedFile::releaseResidentPages() const {
  if (data_ != nullptr) madvise(data_, size_, MADV_DONTNEED);
}

}  // namespace tools
