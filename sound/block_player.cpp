/*
 * Walks voice blocks on demand and hands out their sound as 16-bit samples. read() and skip()
 * share advance(), which calls nextBlock() until a block starts a stretch in current_, then takes
 * frames from that stretch alone. Control blocks act during this walk: they call handlers, move
 * the cursor back for a loop or leave a head for a later voice block. voice_ outlives the stretch,
 * so that a continuation block can pick up its format and ADPCM state. The bounds are settled as a
 * stretch starts, and the sample loops rely on them.
 */
#include "sound/block_player.h"

#include <algorithm>

#include "common/voice_format.h"
#include "sound/g711.h"

namespace sound {

namespace {

using vox::BlockType;

namespace codec = vox::codec;

// Blocks without sound walked in one read before it gives up for now.
constexpr int maxSilentSteps = 4096;

// Moves the midpoint 128 to 0 and scales to 16 bits: 0 gives -32768 and 255 gives 32512.
std::int16_t fromUnsigned8(std::uint8_t v) { return static_cast<std::int16_t>((v - 128) * 256); }

}  // namespace

// Keeps the pointer without copying, so the memory must outlive the player. Null data counts as
// size 0 and the first read ends playback. cursor_ is built from size_, which therefore has to
// stay declared before it.
BlockPlayer::BlockPlayer(const std::uint8_t* data, std::size_t size, MarkerHandler onMarker)
    : data_(data),
      size_(data == nullptr ? 0 : size),
      onMarker_(std::move(onMarker)),
      cursor_(data, size_),
      ended_(false) {}

// Sets a flag that repeatEnd() looks at, so the pass now playing runs to its RepeatEnd; this stops
// an endless loop too.
bool BlockPlayer::requestEnd() {
  if (!loop_.active) return false;
  loop_.endRequested = true;
  return true;
}

std::size_t BlockPlayer::read(std::int16_t* out, std::size_t maxFrames, Stretch& stretch) {
  return advance(out, maxFrames, stretch);
}

std::size_t BlockPlayer::skip(std::size_t maxFrames, Stretch& stretch) {
  return advance(nullptr, maxFrames, stretch);
}

// The walk comes before the maxFrames test, so even a call for 0 frames can fire markers or reach
// the end. When the result is 0, `stretch` is left as it was.
std::size_t BlockPlayer::advance(std::int16_t* out, std::size_t maxFrames, Stretch& stretch) {
  int steps = 0;
  while (!ended_ && !current_.active) {
    // After 4096 blocks without sound the call returns 0 with ended_ still false. The cursor keeps
    // its place and the next call walks on from there; a caller tells this from the end by
    // ended().
    if (++steps > maxSilentSteps) return 0;
    if (!nextBlock()) finish();
  }
  if (ended_ || maxFrames == 0) return 0;
  stretch = stretch_;
  const auto channels = static_cast<std::uint64_t>(stretch_.channels);
  // Stops at the stretch's end, so that one rate and channel count hold for all frames returned:
  // with 10 stereo samples left, a request for 256 frames gets 5.
  const std::size_t frames =
      static_cast<std::size_t>(std::min<std::uint64_t>(maxFrames, current_.samplesLeft / channels));
  if (out != nullptr) {
    decodeSamples(out, frames * channels);
  } else {
    skipSamples(frames * channels);
  }
  current_.samplesLeft -= frames * channels;
  if (current_.samplesLeft < channels) current_.active = false;
  return frames;
}

std::int16_t BlockPlayer::nextSample() {
  switch (current_.encoding) {
    case Encoding::Silent: return 0;
    case Encoding::Unsigned8: return fromUnsigned8(data_[current_.byte++]);
    case Encoding::ALaw: return expandALaw(data_[current_.byte++]);
    case Encoding::MuLaw: return expandMuLaw(data_[current_.byte++]);
    case Encoding::Signed16: {
      auto v = static_cast<std::int16_t>(vox::readLe16(data_ + current_.byte));
      current_.byte += 2;
      return v;
    }
    case Encoding::Adpcm:
      // Both counters are 0 in a fresh Current, so the first call decodes a byte. Samples not yet
      // taken wait in `decoded`, which lets a read stop in the middle of a byte.
      if (current_.decodedNext == current_.decodedCount) {
        current_.decodedCount = voice_.adpcm.decodeByte(data_[current_.byte++], current_.decoded);
        current_.decodedNext = 0;
      }
      return fromUnsigned8(current_.decoded[current_.decodedNext++]);
  }
  return 0;
}

// The samples of the current stretch, a loop per encoding: a long block is decoded without a
// choice per sample.
void BlockPlayer::decodeSamples(std::int16_t* out, std::size_t count) {
  // No bounds check is needed in these loops: startVoice() derived samplesLeft from the bytes that
  // the span holds, and advance() never asks for more than that.
  const std::uint8_t* bytes = data_ + current_.byte;
  switch (current_.encoding) {
    case Encoding::Silent: std::fill_n(out, count, std::int16_t{0}); return;
    case Encoding::Unsigned8:
      for (std::size_t i = 0; i < count; ++i) out[i] = fromUnsigned8(bytes[i]);
      current_.byte += count;
      return;
    case Encoding::ALaw:
      for (std::size_t i = 0; i < count; ++i) out[i] = expandALaw(bytes[i]);
      current_.byte += count;
      return;
    case Encoding::MuLaw:
      for (std::size_t i = 0; i < count; ++i) out[i] = expandMuLaw(bytes[i]);
      current_.byte += count;
      return;
    case Encoding::Signed16:
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(vox::readLe16(bytes + 2 * i));
      current_.byte += 2 * count;
      return;
    case Encoding::Adpcm:
      for (std::size_t i = 0; i < count; ++i) out[i] = nextSample();
      return;
  }
}

void BlockPlayer::skipSamples(std::uint64_t count) {
  switch (current_.encoding) {
    case Encoding::Silent: break;
    case Encoding::Unsigned8:
    case Encoding::ALaw:
    case Encoding::MuLaw: current_.byte += count; break;
    case Encoding::Signed16: current_.byte += 2 * count; break;
    case Encoding::Adpcm:
      for (std::uint64_t i = 0; i < count; ++i) nextSample();
      break;
  }
}

// Zero frames leave current_ inactive, and advance() then walks on to the next block. voice_ is
// not touched, so a continuation after the silence still finds its format and decoder state.
void BlockPlayer::startSilence(std::uint64_t frames, double rateHz, int channels) {
  current_ = Current{};
  current_.encoding = Encoding::Silent;
  current_.samplesLeft = frames * static_cast<std::uint64_t>(channels);
  current_.active = current_.samplesLeft > 0;
  stretch_ = Stretch{rateHz, channels, true};
}

// A stretch of `sampleBytes` bytes at `body` in the current voice format. A new ADPCM block
// opens with its reference byte.
void BlockPlayer::startVoice(std::size_t body, std::size_t sampleBytes, bool newBlock) {
  current_ = Current{};
  current_.encoding = voice_.encoding;
  current_.byte = body;
  std::uint64_t samples = 0;
  switch (voice_.encoding) {
    case Encoding::Unsigned8:
    case Encoding::ALaw:
    case Encoding::MuLaw:
    case Encoding::Silent: samples = sampleBytes; break;
    case Encoding::Signed16: samples = sampleBytes / 2; break;
    case Encoding::Adpcm:
      // The reference byte sets the accumulator and gives no sample itself: 5 bytes of 4-bit ADPCM
      // make 4 * 2 = 8 samples. A continuation has no such byte and goes on from the decoder's
      // present state.
      if (newBlock && sampleBytes > 0) {
        voice_.adpcm.reset(data_[body]);
        ++current_.byte;
        --sampleBytes;
      }
      samples =
          std::uint64_t{sampleBytes} * static_cast<std::uint64_t>(adpcmCodesPerByte(voice_.adpcm.kind()));
      break;
  }
  const auto channels = static_cast<std::uint64_t>(voice_.channels);
  // Rounds down to whole frames: 9 bytes of 16-bit stereo hold 4 samples, hence 2 frames, while 7
  // bytes hold 3 samples, of which 2 are kept. samplesLeft thus stays a multiple of the channel
  // count, as advance() expects.
  current_.samplesLeft = samples / channels * channels;
  current_.active = current_.samplesLeft > 0;
  stretch_ = Stretch{voice_.rateHz, voice_.channels, voice_.encoding == Encoding::Silent};
}

// A body too short for its two head bytes returns before anything changes: the former voice format
// stays, and a pending extended head waits for the next voice block.
void BlockPlayer::startType1(std::size_t body, std::uint32_t length) {
  const std::size_t available = std::min<std::size_t>(length, size_ - body);
  if (length < 2 || available < 2) return;
  std::uint8_t pack = data_[body + 1];
  voice_.rateHz = vox::timeConstantRateHz(data_[body]);
  voice_.channels = 1;
  if (extended_.pending) {
    // An extended head rules the voice block that follows it.
    voice_.rateHz = extended_.rateHz;
    voice_.channels = extended_.channels;
    pack = extended_.pack;
    extended_.pending = false;
  }
  voice_.valid = true;
  switch (pack) {
    case vox::pack::unsigned8: voice_.encoding = Encoding::Unsigned8; break;
    case vox::pack::adpcm4:
      voice_.encoding = Encoding::Adpcm;
      voice_.adpcm = AdpcmDecoder(AdpcmKind::FourBit);
      break;
    case vox::pack::adpcm26:
      voice_.encoding = Encoding::Adpcm;
      voice_.adpcm = AdpcmDecoder(AdpcmKind::TwoPointSixBit);
      break;
    case vox::pack::adpcm2:
      voice_.encoding = Encoding::Adpcm;
      voice_.adpcm = AdpcmDecoder(AdpcmKind::TwoBit);
      break;
    // An unknown pack still takes up time, one silent sample for each byte of the body.
    default: voice_.encoding = Encoding::Silent; break;
  }
  startVoice(body + 2, available - 2, true);
}

// All fields are checked before voice_ is written, so a head that is turned down leaves the
// earlier format in force for continuations. The channel check also keeps startVoice() from
// dividing by zero.
void BlockPlayer::startType9(std::size_t body, std::uint32_t length) {
  constexpr std::size_t fields = vox::newVoiceHeadSize;
  const std::size_t available = std::min<std::size_t>(length, size_ - body);
  if (length < fields || available < fields) return;
  const std::uint32_t rate = vox::readLe32(data_ + body);
  const int channels = data_[body + 5];
  const std::uint16_t codecCode = vox::readLe16(data_ + body + 6);
  if (rate == 0 || channels < 1 || channels > 2) return;
  Encoding encoding;
  switch (codecCode) {
    case codec::unsigned8: encoding = Encoding::Unsigned8; break;
    case codec::signed16: encoding = Encoding::Signed16; break;
    case codec::aLaw: encoding = Encoding::ALaw; break;
    case codec::muLaw: encoding = Encoding::MuLaw; break;
    default: return;
  }
  voice_.valid = true;
  voice_.rateHz = rate;
  voice_.channels = channels;
  voice_.encoding = encoding;
  startVoice(body + fields, available - fields, true);
}

// With a count of 2, the first two RepeatEnds take passesLeft from 2 to 0 and jump back; the third
// finds 0 and ends the loop, after three passes. A RepeatEnd with no loop running is passed over.
void BlockPlayer::repeatEnd() {
  if (!loop_.active) return;
  if (loop_.endRequested || (!loop_.endless && loop_.passesLeft == 0)) {
    // The event is built from loop_, so it must go out before loop_ is cleared.
    notifyLoop(LoopEvent::Kind::End);
    loop_ = Loop{};
    return;
  }
  if (!loop_.endless) --loop_.passesLeft;
  cursor_.seek(loop_.start);
  notifyLoop(LoopEvent::Kind::NextPass);
}

// True means only that a block was walked, not that sound has started; advance() looks at
// current_.active for that. A block whose body is too short for its fields is passed over, and the
// walk goes on.
bool BlockPlayer::nextBlock() {
  ++blocksWalked_;
  // The next block follows the body as its length tells; past the end, playback ends there.
  BlockCursor::Block block;
  if (!cursor_.next(block)) return false;
  const std::size_t body = block.body;
  const std::uint32_t length = block.length;
  const std::size_t available = block.available;
  switch (block.type) {
    case BlockType::NewVoice: startType1(body, length); break;
    case BlockType::ContinueVoice:
      // Without an earlier voice block there is no format to continue, so the block is passed
      // over.
      if (voice_.valid) startVoice(body, available, false);
      break;
    case BlockType::Silence:
      if (length < 3 || available < 3) break;
      startSilence(vox::readLe16(data_ + body), vox::timeConstantRateHz(data_[body + 2]), 1);
      break;
    case BlockType::Marker:
      if (length < 2 || available < 2) break;
      // Runs inside the caller's read() or skip(), before the frames that follow the marker are
      // handed out.
      if (std::uint16_t value = vox::readLe16(data_ + body); value != 0 && onMarker_) onMarker_(value);
      break;
    case BlockType::RepeatBegin:
      if (length < 2 || available < 2) break;
      {
        const std::uint16_t count = vox::readLe16(data_ + body);
        // The cursor has already moved past this block, so its position is where each further pass
        // starts. Only one loop is held: a RepeatBegin inside a running loop replaces it, and once
        // the inner loop has ended, the outer RepeatEnd does nothing.
        loop_ = Loop{true, cursor_.position(), count == vox::endlessRepeat, count, false, count};
        notifyLoop(LoopEvent::Kind::Begin);
      }
      break;
    case BlockType::RepeatEnd: repeatEnd(); break;
    case BlockType::ExtendedVoice:
      if (length < 4 || available < 4) break;
      {
        // Mode 1 is stereo and any other value mono. The count is worked out first because the
        // rate conversion takes it. No stretch starts here; startType1() uses the head once and
        // clears it.
        const int channels = data_[body + 3] == 1 ? 2 : 1;
        extended_ = Extended{true, vox::extendedTimeConstantRateHz(vox::readLe16(data_ + body), channels),
                             channels, data_[body + 2]};
      }
      break;
    case BlockType::NewVoiceHead: startType9(body, length); break;
    default: break;  // text and types unknown here
  }
  return true;
}

}  // namespace sound
