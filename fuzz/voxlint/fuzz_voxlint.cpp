// Walks each input as a voice file. The input reaches the checker through an in-memory file
// (memfd), so the walk runs through the same DOS file layer as the program.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "voxlint/checker.h"

namespace {

int voiceFile() {
  static const int fd = [] {
    int created = memfd_create("voice", 0);
    if (created < 0) std::abort();
    voxlint::setOutput(std::fopen("/dev/null", "w"));
    return created;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = voiceFile();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  // The walk closes its handle; the in-memory file itself stays for the next input.
  int handle = dup(fd);
  if (handle < 0 || lseek(handle, 0, SEEK_SET) != 0) std::abort();
  voxlint::resetChecker();
  int status = voxlint::walkVoiceFile(static_cast<std::uint16_t>(handle));
  if (status != vox::exitStatus::clean && status != vox::exitStatus::reported) std::abort();
  return 0;
}
