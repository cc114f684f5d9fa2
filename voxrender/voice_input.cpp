#include "voxrender/voice_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/voice_format.h"
#include "tools/messages.h"

namespace voxrender {

namespace {

// The header and at least one byte more, as the checker asks of a voice file.
constexpr std::size_t smallestFileSize = vox::headerSize + 1;

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

}  // namespace

VoiceInput::~VoiceInput() {
  if (data_ != nullptr) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

bool VoiceInput::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error_ = tools::words::isADirectory();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = "not a regular file (a voice file is mapped, so it must be one)";
    return false;
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ < smallestFileSize) {
    error_ = "not a voice file: " + std::to_string(size_) + " bytes, shorter than a header and a block";
    return false;
  }
  void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) {
    error_ = std::string("cannot map the file: ") + std::strerror(errno);
    return false;
  }
  data_ = static_cast<std::uint8_t*>(mapped);
  madvise(data_, size_, MADV_SEQUENTIAL);
  if (!judgeHeader()) return false;
  walkBlockHeads();
  return true;
}

bool VoiceInput::judgeHeader() {
  const auto header = vox::VoiceFileHeader::parse(data_);
  if (!header.checkMatches()) {
    error_ = "not a voice file: byte 24: the check word " + hex4(header.check) +
             "h does not belong to version " + hex4(header.version) + "h";
    return false;
  }
  if (header.dataOffset >= size_) {
    error_ = "byte 20: the first block's offset " + std::to_string(header.dataOffset) +
             " lies at or past the end of the file (" + std::to_string(size_) + " bytes)";
    return false;
  }
  dataOffset_ = header.dataOffset;
  return true;
}

// The same road as the player's: each block follows the body that its length claims.
void VoiceInput::walkBlockHeads() {
  std::size_t at = dataOffset_;
  while (true) {
    if (at >= size_) {
      faults_.push_back({at, "the data ends without a terminator"});
      return;
    }
    const auto type = static_cast<vox::BlockType>(data_[at]);
    if (type == vox::BlockType::Terminator) return;
    if (size_ - at < vox::blockHeadSize) {
      faults_.push_back({at, "the block head is cut short by the end of the file"});
      return;
    }
    const std::uint32_t length = vox::readLe24(data_ + at + vox::blockField::length);
    const std::size_t body = at + vox::blockHeadSize;
    const std::size_t there = size_ - body;
    if (length > there) {
      faults_.push_back({at, "the block claims " + std::to_string(length) + " bytes and the file holds " +
                                 std::to_string(there) + "; what is there was rendered"});
      if (type == vox::BlockType::Ascii) addText(body, there);
      return;
    }
    if (type == vox::BlockType::Ascii) {
      addText(body, length);
    }
    at = body + length;
  }
}

// A text ends at its 0 byte, or with the bytes there are.
void VoiceInput::addText(std::size_t body, std::size_t length) {
  const char* text = reinterpret_cast<const char*>(data_ + body);
  texts_.emplace_back(text, strnlen(text, length));
}

void VoiceInput::releaseResidentPages() const {
  if (data_ != nullptr) madvise(data_, size_, MADV_DONTNEED);
}

}  // namespace voxrender
