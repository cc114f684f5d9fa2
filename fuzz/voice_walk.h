// The blocks of voice data as the driver plays them, walked here from the block types' rules
// alone, for fuzz targets to judge the block player and what is made of its output against:
// the stretches (rate, channels, frames, coding and where their bytes lie), the markers and
// the repeat loops, one step per block as the player counts its work. ADPCM stretches may be
// decoded too, by a decoder of the card's rules written here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/voice_format.h"

namespace fuzzing {

// The voice card's ADPCM, from its rules: each byte holds codes from its top bit down, each
// code a sign bit (set: down) above a magnitude m. The accumulator starts at a block's
// reference byte with the step at 0, moves by m at step 0 and by (2m + 1) times the step's
// scale above it, and stays within 0 to 255. The step goes up after a code whose m reaches
// the pack's limit, and down after one whose m is 0, within 0 and the pack's top step.
class ReferenceAdpcm {
 public:
  // pack 1: 4-bit codes, pack 2: 2.6-bit, pack 3: 2-bit.
  void begin(std::uint8_t pack) {
    pack_ = packs[pack - 1];
    accumulator_ = 0x80;
    step_ = 0;
  }
  void setReference(std::uint8_t reference) {
    accumulator_ = reference;
    step_ = 0;
  }
  int codesPerByte() const { return pack_.codesPerByte; }
  // Appends the byte's samples (unsigned 8-bit) to `samples`.
  void decodeByte(std::uint8_t byte, std::vector<std::uint8_t>& samples) {
    int bitsLeft = 8;
    for (int i = 0; i < pack_.codesPerByte; ++i) {
      // A code that runs past the byte's last bit (the 2.6-bit pack's third) ends in zeros.
      unsigned code = 0;
      for (int b = 0; b < pack_.codeBits; ++b) {
        --bitsLeft;
        code = code << 1 | (bitsLeft >= 0 ? (byte >> bitsLeft) & 1u : 0u);
      }
      samples.push_back(decode(code));
    }
  }

 private:
  struct Pack {
    int codesPerByte;
    int codeBits;    // the sign bit and the magnitude
    unsigned limit;  // an m this high raises the step
    int topStep;
    int scale[6];  // by step; step 0 moves by m itself
  };
  static constexpr Pack packs[3] = {
      {2, 4, 5, 3, {0, 1, 2, 4}},
      {3, 3, 3, 4, {0, 1, 2, 4, 5}},
      {4, 2, 1, 5, {0, 1, 2, 4, 8, 16}},
  };

  std::uint8_t decode(unsigned code) {
    const unsigned signBit = 1u << (pack_.codeBits - 1);
    const int m = static_cast<int>(code & (signBit - 1));
    const int delta = step_ == 0 ? m : (2 * m + 1) * pack_.scale[step_];
    const int moved = (code & signBit) != 0 ? accumulator_ - delta : accumulator_ + delta;
    accumulator_ = static_cast<std::uint8_t>(std::clamp(moved, 0, 255));
    if (static_cast<unsigned>(m) >= pack_.limit) {
      step_ = std::min(step_ + 1, pack_.topStep);
    } else if (m == 0) {
      step_ = std::max(step_ - 1, 0);
    }
    return accumulator_;
  }

  Pack pack_ = packs[0];
  std::uint8_t accumulator_ = 0x80;
  int step_ = 0;
};

enum class Coding { Unsigned8, Signed16, ALaw, MuLaw, Adpcm, Silent };

struct Stretch {
  double rateHz = 0;
  int channels = 1;
  std::uint64_t frames = 0;
  Coding coding = Coding::Silent;
  std::size_t byte = 0;  // first sample byte
};

// The blocks as the driver plays them: one step per block, the way the player counts its work.
class Walk {
 public:
  // With `decodeAdpcm`, each ADPCM stretch's samples are decoded into decoded() as the walk
  // meets it, the decoder's state carried from block to block as the card carries it.
  Walk(const std::uint8_t* data, std::size_t size, bool decodeAdpcm = false)
      : data_(data), size_(size), decodeAdpcm_(decodeAdpcm) {}

  // A repeat loop begins (RepeatBegin), starts its next pass or ends (at its RepeatEnd).
  enum class Event { None, Stretch, Marker, LoopBegin, LoopNextPass, LoopEnd, End };
  // Walks one block. A stretch or marker it meets is left in stretch() or marker().
  Event step() {
    if (ended_) return Event::End;
    ++blocks_;
    if (position_ >= size_ || data_[position_] == 0 || size_ - position_ < 4) {
      ended_ = true;
      return Event::End;
    }
    const std::uint8_t type = data_[position_];
    const std::uint32_t length = vox::readLe24(data_ + position_ + 1);
    const std::size_t body = position_ + 4;
    const std::size_t available = std::min<std::size_t>(length, size_ - body);
    position_ = body + length;
    switch (type) {
      case 1: {
        if (available < 2) return Event::None;
        double rate = 1000000.0 / (256 - data_[body]);
        int channels = 1;
        std::uint8_t pack = data_[body + 1];
        if (extendedPending_) {
          rate = extendedRateHz_;
          channels = extendedChannels_;
          pack = extendedPack_;
          extendedPending_ = false;
        }
        static const Coding byPack[] = {Coding::Unsigned8, Coding::Adpcm, Coding::Adpcm, Coding::Adpcm};
        format_ = {rate, channels, 0, pack < 4 ? byPack[pack] : Coding::Silent, 0};
        if (pack >= 1 && pack <= 3) adpcm_.begin(pack);
        haveFormat_ = true;
        return voice(body + 2, available - 2, true);
      }
      case 2:
        if (!haveFormat_) return Event::None;
        return voice(body, available, false);
      case 3:
        if (available < 3) return Event::None;
        stretch_ = {1000000.0 / (256 - data_[body + 2]), 1, vox::readLe16(data_ + body), Coding::Silent, 0};
        return stretch_.frames > 0 ? Event::Stretch : Event::None;
      case 4:
        if (available < 2) return Event::None;
        marker_ = vox::readLe16(data_ + body);
        return marker_ != 0 ? Event::Marker : Event::None;
      case 6:
        if (available < 2) return Event::None;
        loopActive_ = true;
        loopStart_ = position_;
        loopCount_ = vox::readLe16(data_ + body);
        loopPasses_ = 0;
        endAsked_ = false;
        return Event::LoopBegin;
      case 7:
        if (!loopActive_) return Event::None;
        // A count of n plays the loop n + 1 times; FFFFh plays it until the end is asked for,
        // or for the passes that limitEndlessLoops() gave.
        if (endAsked_ || eachLoopOnce_ || (loopCount_ != vox::endlessRepeat && loopPasses_ == loopCount_) ||
            (loopCount_ == vox::endlessRepeat && endlessPasses_ > 0 && loopPasses_ + 1 >= endlessPasses_)) {
          loopActive_ = false;
          return Event::LoopEnd;
        }
        ++loopPasses_;
        position_ = loopStart_;
        return Event::LoopNextPass;
      case 8: {
        if (available < 4) return Event::None;
        extendedChannels_ = data_[body + 3] == 1 ? 2 : 1;
        extendedRateHz_ = 256000000.0 / (65536 - vox::readLe16(data_ + body)) / extendedChannels_;
        extendedPack_ = data_[body + 2];
        extendedPending_ = true;
        return Event::None;
      }
      case 9: {
        if (available < 12) return Event::None;
        const std::uint32_t rate = vox::readLe32(data_ + body);
        const int channels = data_[body + 5];
        const std::uint16_t codec = vox::readLe16(data_ + body + 6);
        if (rate == 0 || channels < 1 || channels > 2) return Event::None;
        Coding coding;
        switch (codec) {
          case 0: coding = Coding::Unsigned8; break;
          case 4: coding = Coding::Signed16; break;
          case 6: coding = Coding::ALaw; break;
          case 7: coding = Coding::MuLaw; break;
          default: return Event::None;
        }
        format_ = {static_cast<double>(rate), channels, 0, coding, 0};
        haveFormat_ = true;
        return voice(body + 12, available - 12, true);
      }
      default: return Event::None;  // text, and types the driver does not play
    }
  }

  // As Esc asks: the loop that plays ends after this pass. False when no loop plays.
  bool requestEnd() {
    if (!loopActive_) return false;
    endAsked_ = true;
    return true;
  }

  // Each endless loop ends after `passes` passes, as a render writes it.
  void limitEndlessLoops(std::uint32_t passes) { endlessPasses_ = passes; }
  // Every loop, counted or endless, ends after its first pass.
  void playEachLoopOnce() { eachLoopOnce_ = true; }
  // The RepeatBegin's count of the loop that plays (or last played).
  std::uint16_t loopCount() const { return loopCount_; }
  // The loop that plays (or last played) is endless.
  bool loopEndless() const { return loopCount_ == vox::endlessRepeat; }

  const Stretch& stretch() const { return stretch_; }
  std::uint16_t marker() const { return marker_; }
  std::uint64_t blocks() const { return blocks_; }
  std::size_t position() const { return position_; }
  bool ended() const { return ended_; }
  // The samples of the last ADPCM stretch met, when the walk decodes.
  std::vector<std::uint8_t>& decoded() { return decoded_; }

 private:
  Event voice(std::size_t at, std::size_t bytes, bool newBlock) {
    std::uint64_t samples = bytes;
    switch (format_.coding) {
      case Coding::Signed16: samples = bytes / 2; break;
      case Coding::Adpcm:
        // A new block opens with its reference byte.
        if (newBlock && bytes > 0) {
          adpcm_.setReference(data_[at]);
          ++at;
          --bytes;
        }
        samples = std::uint64_t{bytes} * static_cast<std::uint64_t>(adpcm_.codesPerByte());
        if (decodeAdpcm_) {
          decoded_.clear();
          for (std::size_t i = 0; i < bytes; ++i) adpcm_.decodeByte(data_[at + i], decoded_);
        }
        break;
      default: break;
    }
    stretch_ = format_;
    stretch_.frames = samples / static_cast<std::uint64_t>(format_.channels);
    stretch_.byte = at;
    return stretch_.frames > 0 ? Event::Stretch : Event::None;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::uint64_t blocks_ = 0;
  bool ended_ = false;
  Stretch format_;
  bool haveFormat_ = false;
  bool decodeAdpcm_;
  ReferenceAdpcm adpcm_;
  std::vector<std::uint8_t> decoded_;
  bool extendedPending_ = false;
  double extendedRateHz_ = 0;
  int extendedChannels_ = 1;
  std::uint8_t extendedPack_ = 0;
  bool loopActive_ = false;
  std::size_t loopStart_ = 0;
  std::uint16_t loopCount_ = 0;
  std::uint32_t loopPasses_ = 0;
  bool endAsked_ = false;
  std::uint32_t endlessPasses_ = 0;  // 0: until the end is asked for
  bool eachLoopOnce_ = false;
  Stretch stretch_;
  std::uint16_t marker_ = 0;
};

}  // namespace fuzzing
