#include "voxrender/voice_input.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>

#include "common/voice_format.h"
#include "sound/block_cursor.h"
#include "tools/messages.h"

namespace voxrender {

namespace {

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// The last block type the player knows: the type 9 voice head.
constexpr unsigned lastKnownType = static_cast<unsigned>(vox::BlockType::NewVoiceHead);

// The fields before a voice block's samples (time constant, pack), and an extended head's
// fields (time constant, pack, mode).
constexpr std::size_t voiceHeadFields = 2;
constexpr std::size_t extendedHeadFields = 4;
constexpr std::size_t newVoiceHeadFields = vox::newVoiceHeadSize;

// "0000h, 0004h, 0006h, 0007h": the codecs the player plays, for a message.
std::string playedCodecList() {
  std::string list;
  for (const auto codec : vox::playedCodecs) list += (list.empty() ? "" : ", ") + hex4(codec) + "h";
  return list;
}

}  // namespace

VoiceInput::~VoiceInput() = default;

tools::Result<void> VoiceInput::open(const std::string& path) {
  // The type is judged before anything is read, so that a FIFO is refused, not waited on.
  if (auto opened = file_.open(path); !opened) {
    if (opened.error() == "not a regular file")
      return tools::failure(opened.error() + " (a voice file is mapped, so it must be one)");
    return opened;
  }
  size_ = file_.size();
  if (size_ < vox::smallestFileSize) {
    judged_ = true;
    return tools::failure(tools::words::tooShortForVoiceFile(size_));
  }
  if (auto mapped = file_.map(); !mapped) return tools::failure("cannot map the file: " + mapped.error());
  data_ = file_.data();
  if (auto judged = judgeHeader(); !judged) {
    judged_ = true;
    return judged;
  }
  walkBlockHeads();
  return tools::success();
}

tools::Result<void> VoiceInput::judgeHeader() {
  const auto header = vox::VoiceFileHeader::parse(data_);
  if (!header.checkMatches()) {
    return tools::failure(tools::words::checkWordMismatch(header.check, header.version));
  }
  if (header.dataOffset >= size_) {
    return tools::failure(tools::words::firstBlockPastEnd(header.dataOffset, size_));
  }
  dataOffset_ = header.dataOffset;
  return tools::success();
}

// The player's own road (sound::BlockCursor): each block follows the body that its length claims.
void VoiceInput::walkBlockHeads() {
  sound::BlockCursor cursor(data_, size_, dataOffset_);
  sound::BlockCursor::Block block;
  // The pack of an extended head (type 8), which rules the voice block after it.
  std::optional<std::uint8_t> extendedPack;
  const auto judgeBody = [&](vox::BlockType type, std::size_t body, std::size_t length) {
    if (type == vox::BlockType::Ascii) addText(body, length);
    if (type == vox::BlockType::NewVoiceHead) judgeNewVoiceHead(block.at, body, length);
    if (type == vox::BlockType::ExtendedVoice && length >= extendedHeadFields) extendedPack = data_[body + 2];
    if (type == vox::BlockType::NewVoice && length >= voiceHeadFields) {
      const unsigned pack = extendedPack.value_or(data_[body + 1]);
      extendedPack.reset();
      if (vox::samplesPerByte(static_cast<std::uint8_t>(pack)) == 0) {
        faults_.push_back({block.at, "the voice block's pack " + std::to_string(pack) +
                                         " is not one that is played (0 to 3); its samples sound as silence"});
      }
    }
  };
  while (cursor.next(block)) {
    if (block.cutShort()) {
      faults_.push_back({block.at, tools::words::blockClaimsMore(block.length, block.available), true});
      judgeBody(block.type, block.body, block.available);
      return;
    }
    judgeBody(block.type, block.body, block.length);
    const auto typeByte = static_cast<unsigned>(block.type);
    if (typeByte > lastKnownType) faults_.push_back({block.at, tools::words::unknownBlockType(typeByte, block.length)});
  }
  const std::size_t at = cursor.position();
  switch (cursor.stop()) {
    case sound::BlockCursor::Stop::Terminator:
      terminatorOffset_ = at;
      bytesAfterTerminator_ = size_ - at - vox::terminatorSize;
      break;
    case sound::BlockCursor::Stop::HeadCutShort: faults_.push_back({at, tools::words::blockHeadCutShort}); break;
    default: faults_.push_back({at, tools::words::endsWithoutTerminator}); break;
  }
}

// A type 9 head that the player cannot play is passed over, its samples unheard.
void VoiceInput::judgeNewVoiceHead(std::size_t at, std::size_t body, std::uint32_t length) {
  const std::string passed = "; the block was passed over";
  if (length < newVoiceHeadFields) {
    faults_.push_back({at, "the type 9 block holds " + std::to_string(length) + " bytes, less than its " +
                               std::to_string(newVoiceHeadFields) + "-byte head" + passed});
    return;
  }
  const std::uint32_t rate = vox::readLe32(data_ + body);
  const unsigned bits = data_[body + 4];
  const unsigned channels = data_[body + 5];
  const std::uint16_t codec = vox::readLe16(data_ + body + 6);
  if (rate == 0) {
    faults_.push_back({at, "the type 9 block's rate is 0 Hz" + passed});
  } else if (channels < 1 || channels > 2) {
    faults_.push_back({at, "the type 9 block has " + std::to_string(channels) + " channels (" +
                               std::to_string(bits) + "-bit), and only 1 or 2 are played" + passed});
  } else if (std::find(vox::playedCodecs.begin(), vox::playedCodecs.end(), codec) == vox::playedCodecs.end()) {
    faults_.push_back({at, "the type 9 block's codec " + hex4(codec) +
                               "h is not one that is played (" + playedCodecList() + ")" + passed});
  }
}

// A text ends at its 0 byte, or with the bytes there are.
void VoiceInput::addText(std::size_t body, std::size_t length) {
  // The mapped text need not hold a 0 byte, so the search is bounded by the length.
  const char* text = reinterpret_cast<const char*>(data_ + body);
  texts_.emplace_back(text, strnlen(text, length));
}

void VoiceInput::releaseResidentPages() const { file_.releaseResidentPages(); }

}  // namespace voxrender
