// A voice file opened for rendering: mapped read-only (safe from a cut while it is read), judged by its header as the checker
// judges it (the check word that belongs to the version; the identification text may be
// anything), and walked once by its block heads for what the player does not report: the
// text blocks and where the data is cut short.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapped_file.h"

namespace voxrender {

// A finding about the blocks, with the file offset of the block it concerns.
struct BlockFault {
  std::uint64_t offset = 0;
  std::string what;
  bool cut = false;  // a block cut short by the end of the file: what is there still plays
};

class VoiceInput {
 public:
  VoiceInput() = default;
  ~VoiceInput();
  VoiceInput(const VoiceInput&) = delete;
  VoiceInput& operator=(const VoiceInput&) = delete;

  // Opens and judges `path`: a failure when it cannot be read or is no voice file.
  tools::Result<void> open(const std::string& path);
  // After a failed open: whether the file was read and judged no voice file (rather than not
  // read at all).
  bool judged() const { return judged_; }

  // The file's identity, to refuse an output that is the input.
  dev_t device() const { return file_.device(); }
  ino_t inode() const { return file_.inode(); }
  // Whether another program cut the file short while it was read: what was read after the cut
  // were zeros, so the input is given up.
  bool cutShort() const { return file_.cutShort(); }
  std::uint64_t fileSize() const { return size_; }

  // From the first block to the end of the file: what the player walks.
  const std::uint8_t* blocks() const { return data_ + dataOffset_; }
  std::size_t blocksSize() const { return size_ - dataOffset_; }

  // The text blocks' texts in file order, and the faults of the block walk: blocks cut short,
  // a missing terminator, and blocks the player passes over without a sound (types it does
  // not know, voice heads it cannot play).
  const std::vector<std::string>& texts() const { return texts_; }
  const std::vector<BlockFault>& faults() const { return faults_; }
  // The bytes after the terminator, which no one plays; 0 without a terminator.
  std::uint64_t bytesAfterTerminator() const { return bytesAfterTerminator_; }
  std::uint64_t terminatorOffset() const { return terminatorOffset_; }

  // Gives back the memory that the pages read so far hold; the file stays mapped and the next
  // read of them comes from the page cache. Keeps a long render's resident size small.
  void releaseResidentPages() const;

 private:
  tools::Result<void> judgeHeader();
  void walkBlockHeads();
  void addText(std::size_t body, std::size_t length);
  void judgeNewVoiceHead(std::size_t at, std::size_t body, std::uint32_t length);

  tools::MappedFile file_;
  const std::uint8_t* data_ = nullptr;
  bool judged_ = false;  // read, and found no voice file
  std::size_t size_ = 0;
  std::size_t dataOffset_ = 0;
  std::vector<std::string> texts_;
  std::vector<BlockFault> faults_;
  std::uint64_t bytesAfterTerminator_ = 0;
  std::uint64_t terminatorOffset_ = 0;
};

}  // namespace voxrender
