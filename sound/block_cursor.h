// The one walk over a voice file's blocks, from a byte span: each block follows the body that
// its length claims, whether or not the span holds all of that body. The player, the renderer's
// judge of its input and the tests walk blocks through it, so they all take the same road.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/voice_format.h"

namespace sound {

class BlockCursor {
 public:
  struct Block {
    std::size_t at = 0;  // where its type byte is
    vox::BlockType type = vox::BlockType::Terminator;
    std::uint32_t length = 0;    // as its head claims
    std::size_t body = 0;        // where its body starts
    std::size_t available = 0;   // of the body, what the span holds: at most `length`
    bool cutShort() const { return available < length; }
  };
  // Why the walk stopped.
  enum class Stop {
    None,          // it has not
    Terminator,    // at a terminator, at position()
    End,           // no byte left at position()
    HeadCutShort,  // fewer bytes left at position() than a block head
  };

  BlockCursor() = default;
  BlockCursor(const std::uint8_t* data, std::size_t size, std::size_t at = 0)
      : data_(data), size_(data == nullptr ? 0 : size), at_(at) {}

  // Reads the block at the cursor and moves past its claimed body; false, with stop() telling
  // why, when there is no block there.
  bool next(Block& block) {
    if (at_ >= size_) return stopAt(Stop::End);
    if (static_cast<vox::BlockType>(data_[at_]) == vox::BlockType::Terminator) return stopAt(Stop::Terminator);
    if (size_ - at_ < vox::blockHeadSize) return stopAt(Stop::HeadCutShort);
    block.at = at_;
    block.type = static_cast<vox::BlockType>(data_[at_]);
    block.length = vox::readLe24(data_ + at_ + vox::blockField::length);
    block.body = at_ + vox::blockHeadSize;
    block.available = std::min<std::size_t>(block.length, size_ - block.body);
    at_ = block.body + block.length;
    stop_ = Stop::None;
    return true;
  }

  Stop stop() const { return stop_; }
  // The next block's place, which may lie past the span's end.
  std::size_t position() const { return at_; }
  void seek(std::size_t at) { at_ = at; }

 private:
  bool stopAt(Stop why) {
    stop_ = why;
    return false;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  Stop stop_ = Stop::None;
};

}  // namespace sound
