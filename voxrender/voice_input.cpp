#include "voxrender/voice_input.h"

#include <cstdio>
#include <cstring>

#include "common/voice_format.h"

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

VoiceInput::~VoiceInput() = default;

bool VoiceInput::open(const std::string& path) {
  // The type is judged before anything is read, so that a FIFO is refused, not waited on.
  if (!file_.open(path, error_)) {
    if (error_ == "not a regular file") error_ += " (a voice file is mapped, so it must be one)";
    return false;
  }
  size_ = file_.size();
  if (size_ < smallestFileSize) {
    error_ = "not a voice file: " + std::to_string(size_) + " bytes, shorter than a header and a block";
    return false;
  }
  if (!file_.map(error_)) {
    error_ = "cannot map the file: " + error_;
    return false;
  }
  data_ = file_.data();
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

void VoiceInput::releaseResidentPages() const { file_.releaseResidentPages(); }

}  // namespace voxrender
