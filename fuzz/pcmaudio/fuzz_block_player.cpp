// Plays arbitrary bytes as voice data through the block player and the rate conversion, and
// judges what comes out against the blocks as the driver plays them (the walk below):
//   - the player gives each stretch's frames, at its rate and channel count, in order, with the
//     samples that the stretch's own bytes hold (a stretch read from anywhere else shows),
//     sample by sample: the ADPCM packs against a decoder of the card's rules and A-law and
//     mu-law against the companding formulas, both written here, not taken from pcmaudio;
//   - each marker reaches the marker handler once, in order;
//   - the driver's status word shows only values that the driver stored, in the order of the
//     blocks, and each marker reaches it before the sound after the marker has ended: the
//     output is pulled frame by frame where a marker's sound starts, so that a marker that
//     never comes, or comes late, is seen;
//   - every read either gives frames, walks blocks, or ends playback: a read that does none of
//     these is a player that makes no progress, reported at once;
//   - the output at any rate from 8 kHz to 192 kHz lasts as long as the stretches do: its
//     length is the sum of each stretch's frames at its rate, within one output frame per
//     change of rate.
// The data lies in a buffer of its own size, so a read outside it is caught.
//
// Input: four control bytes, then the voice data. Byte 0: bit 7 asks for the end of the loop
// that plays (as Esc does) from the read given by bits 0 to 6 on, and again every 64 reads;
// bytes 1 and 2 choose the output rate; byte 3 seeds the sizes of the reads and renders.
//
// A walk longer than the budgets below is cut where it crosses them, by ending the data at
// that block: the judge needs whole walks, and a fuzzer needs short runs.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/driver_functions.h"
#include "common/voice_format.h"
#include "fuzz/finding.h"
#include "host/real_memory.h"
#include "pcmaudio/audio_device.h"
#include "pcmaudio/native_driver.h"
#include "sound/block_player.h"
#include "sound/resampling/stretch_mixer.h"

namespace {

using fuzzing::check;
using fuzzing::fail;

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

// G.711, from the code's bits: a sign bit, a 3-bit segment and a 4-bit step within it.
// A-law: the even bits are inverted on the line; sign set is positive. Segment 0 runs from 0
// in steps of 16; segment s from 1 on starts at 128 << s in steps of 8 << s. A sample stands
// in the middle of its step.
std::int16_t aLawLinear(std::uint8_t line) {
  const unsigned code = line ^ 0x55u;
  const unsigned segment = (code >> 4) & 7u;
  const unsigned step = code & 15u;
  const int stepSize = segment == 0 ? 16 : 8 << segment;
  const int start = segment == 0 ? 0 : 128 << segment;
  const int magnitude = start + static_cast<int>(step) * stepSize + stepSize / 2;
  return static_cast<std::int16_t>((code & 0x80u) != 0 ? magnitude : -magnitude);
}
// mu-law: every bit is inverted on the line; sign set is negative. With a bias of 132 added,
// segment s starts at 132 << s in steps of 8 << s; the bias is taken off the result.
std::int16_t muLawLinear(std::uint8_t line) {
  const unsigned code = ~line & 0xFFu;
  const unsigned segment = (code >> 4) & 7u;
  const unsigned step = code & 15u;
  const int biased = (132 << segment) + static_cast<int>(step) * (8 << segment);
  const int magnitude = biased - 132;
  return static_cast<std::int16_t>((code & 0x80u) != 0 ? -magnitude : magnitude);
}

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

  enum class Event { None, Stretch, Marker, End };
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
        return Event::None;
      case 7:
        if (!loopActive_) return Event::None;
        // A count of n plays the loop n + 1 times; FFFFh plays it until the end is asked for.
        if (endAsked_ || (loopCount_ != vox::endlessRepeat && loopPasses_ == loopCount_)) {
          loopActive_ = false;
        } else {
          ++loopPasses_;
          position_ = loopStart_;
        }
        return Event::None;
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
  Stretch stretch_;
  std::uint16_t marker_ = 0;
};

struct Budget {
  std::uint64_t blocks;
  double frames;  // source frames, or output frames when outputRateHz is given
  double outputRateHz = 0;
  // Changes of rate or channels: the rate conversion starts a resampler at each, so many in
  // one render.
  int changes = 1 << 30;
};

constexpr double maxSourceRateHz = 1000000.0;  // the fastest that the rate conversion plays

double outputFrames(const Stretch& s, double outputRateHz) {
  return static_cast<double>(s.frames) * outputRateHz / std::min(s.rateHz, maxSourceRateHz);
}

// Where the data must end for the walk to stay within `budget`: at the block where it crosses.
std::size_t cutFor(const std::uint8_t* data, std::size_t size, const Budget& budget) {
  Walk walk(data, size);
  double frames = 0;
  int changes = 0;
  Stretch last;
  for (;;) {
    const std::size_t at = walk.position();
    Walk::Event e = walk.step();
    if (e == Walk::Event::End) return size;
    if (e == Walk::Event::Stretch) {
      const Stretch& s = walk.stretch();
      frames +=
          budget.outputRateHz > 0 ? outputFrames(s, budget.outputRateHz) : static_cast<double>(s.frames);
      if (std::min(s.rateHz, maxSourceRateHz) != std::min(last.rateHz, maxSourceRateHz) ||
          s.channels != last.channels)
        ++changes;
      last = s;
    }
    if (walk.blocks() >= budget.blocks || frames > budget.frames || changes > budget.changes) return at;
  }
}

std::int16_t fromUnsigned8(std::uint8_t value) { return static_cast<std::int16_t>((value - 128) * 256); }

// `adpcm`: the stretch's decoded samples, when it is ADPCM.
std::int16_t expectedSample(const std::uint8_t* data, const Stretch& s,
                            const std::vector<std::uint8_t>& adpcm, std::uint64_t sample) {
  switch (s.coding) {
    case Coding::Unsigned8: return fromUnsigned8(data[s.byte + sample]);
    case Coding::Signed16: return static_cast<std::int16_t>(vox::readLe16(data + s.byte + 2 * sample));
    case Coding::ALaw: return aLawLinear(data[s.byte + sample]);
    case Coding::MuLaw: return muLawLinear(data[s.byte + sample]);
    case Coding::Adpcm: return fromUnsigned8(adpcm[sample]);
    case Coding::Silent: return 0;
  }
  return 0;
}

struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Mostly small sizes, sometimes up to `most`.
  std::size_t size(std::size_t most) {
    std::uint32_t r = next();
    return 1 + (r & 1 ? r % 64 : r % most);
  }
};

// The player against the walk, read by read.
void judgePlayer(const std::uint8_t* data, std::size_t size, std::uint8_t mode, std::uint32_t seed) {
  std::vector<std::uint16_t> markers;
  sound::BlockPlayer player(data, size, [&](std::uint16_t value) { markers.push_back(value); });
  Walk walk(data, size, true);
  std::vector<std::uint16_t> expectedMarkers;
  Stretch current;
  std::vector<std::uint8_t> currentAdpcm;  // its samples, when it is ADPCM
  std::uint64_t played = 0;                // frames of `current` given so far
  Random random{seed | 1};
  constexpr std::size_t mostFrames = 4096;
  std::vector<std::int16_t> out(2 * mostFrames);
  const bool askEnd = mode & 0x80;
  const int firstAsk = mode & 0x7F;

  for (int readNumber = 0;; ++readNumber) {
    if (askEnd && readNumber >= firstAsk && (readNumber - firstAsk) % 64 == 0) {
      check(player.requestEnd() == walk.requestEnd(),
            "the player and the walk disagree on whether a loop plays");
    }
    const std::uint64_t blocksBefore = player.blocksWalked();
    sound::Stretch stretch;
    const std::size_t frames = player.read(out.data(), random.size(mostFrames), stretch);
    // Follow the player's walk block by block.
    check(player.blocksWalked() >= walk.blocks(), "the player walked back");
    while (walk.blocks() < player.blocksWalked()) {
      switch (walk.step()) {
        case Walk::Event::Stretch:
          check(played == current.frames, "a stretch ended before all its frames were played");
          current = walk.stretch();
          currentAdpcm.swap(walk.decoded());
          played = 0;
          break;
        case Walk::Event::Marker: expectedMarkers.push_back(walk.marker()); break;
        default: break;
      }
    }
    check(markers == expectedMarkers, "the markers are not the blocks' markers in order");
    if (frames == 0) {
      if (player.ended()) {
        check(walk.ended(), "the player ended before the data did");
        check(played == current.frames, "the last stretch was cut short");
        return;
      }
      check(player.blocksWalked() > blocksBefore, "a read gave no frames, walked no block and did not end");
      continue;
    }
    check(!player.ended(), "frames after the end");
    check(stretch.rateHz == current.rateHz && stretch.channels == current.channels,
          "frames at another rate or channel count than their block's");
    check(played + frames <= current.frames, "more frames than the stretch holds");
    const auto channels = static_cast<std::uint64_t>(current.channels);
    for (std::size_t i = 0; i < frames * channels; ++i) {
      const std::uint64_t sample = played * channels + i;
      if (out[i] != expectedSample(data, current, currentAdpcm, sample)) {
        std::fprintf(stderr, "sample %llu of a stretch at byte %zu: %d, expected %d\n",
                     static_cast<unsigned long long>(sample), current.byte, out[i],
                     expectedSample(data, current, currentAdpcm, sample));
        fail("a sample that is not its block's");
      }
    }
    played += frames;
  }
}

// The rate conversion: the output lasts as long as the stretches.
void judgeLength(const std::uint8_t* data, std::size_t size, int outputRateHz, std::uint32_t seed) {
  double expected = 0;
  int changes = 0;
  double lastRate = 0;
  Walk again(data, size);
  for (Walk::Event e; (e = again.step()) != Walk::Event::End;) {
    if (e != Walk::Event::Stretch) continue;
    const Stretch& s = again.stretch();
    expected += outputFrames(s, outputRateHz);
    const double rate = std::min(s.rateHz, maxSourceRateHz);
    if (lastRate != 0 && rate != lastRate) ++changes;
    lastRate = rate;
  }
  // One frame for each change of rate and one for the ends, and a hair for the rounding of the
  // expected length itself (17250 frames at 1e6 / 112 Hz make 185472 output frames at 96 kHz
  // exactly, which a double gives as 185471.9999...).
  const double tolerance = changes + 1 + 1e-7 * expected;

  std::vector<std::uint16_t> markers;
  sound::BlockPlayer player(data, size, [&](std::uint16_t value) { markers.push_back(value); });
  sound::StretchMixer resampler(outputRateHz);
  Random random{seed * 2654435761u | 1};
  std::vector<std::int16_t> out(2 * 4096);  // stereo frames
  std::uint64_t length = 0;
  // Big renders while the end is far, then one frame at a time, so that the length is exact:
  // a one-frame render that finds the end gives no frame.
  for (;;) {
    const double left = expected - tolerance - static_cast<double>(length);
    const std::size_t frames = left > 4096 ? random.size(4096) : 1;
    if (!resampler.render(player, out.data(), frames)) {
      check(frames == 1 || static_cast<double>(length + frames) >= expected - tolerance,
            "the output ended well before the stretches did");
      break;
    }
    length += frames;
    if (static_cast<double>(length) > expected + tolerance) break;
  }
  if (std::fabs(static_cast<double>(length) - expected) > tolerance) {
    std::fprintf(stderr, "output %llu frames (or more) at %d Hz, stretches %.3f, %d changes of rate:\n",
                 static_cast<unsigned long long>(length), outputRateHz, expected, changes);
    Walk list(data, size);
    for (Walk::Event e; (e = list.step()) != Walk::Event::End;) {
      if (e == Walk::Event::Stretch)
        std::fprintf(stderr, "  %llu frames at %.3f Hz\n",
                     static_cast<unsigned long long>(list.stretch().frames), list.stretch().rateHz);
    }
    fail("the output's length is not the stretches' length");
  }
  Walk markerWalk(data, size);
  std::vector<std::uint16_t> expectedMarkers;
  for (Walk::Event e; (e = markerWalk.step()) != Walk::Event::End;) {
    if (e == Walk::Event::Marker) expectedMarkers.push_back(markerWalk.marker());
  }
  check(markers == expectedMarkers, "the markers did not all come, in order, through the rate conversion");
}

// What the status word must show, in output frames from the start of playback: each value
// that the driver stores (busy first, then the markers; a marker equal to the value before it
// changes nothing), from where the sound after it starts to where that sound ends.
struct StatusSpan {
  std::uint16_t value;
  double from;       // output frames before its sound
  double to;         // before the next value's
  double tolerance;  // of both ends: the rounding of the lengths, one frame per change of rate
};

std::vector<StatusSpan> statusSpans(const std::uint8_t* data, std::size_t size, int outputRateHz) {
  std::vector<StatusSpan> spans{{0xFFFF, 0, 0, 1}};
  double at = 0;
  double lastRate = 0;
  int changes = 0;
  Walk walk(data, size);
  for (Walk::Event e; (e = walk.step()) != Walk::Event::End;) {
    if (e == Walk::Event::Stretch) {
      const double rate = std::min(walk.stretch().rateHz, maxSourceRateHz);
      if (lastRate != 0 && rate != lastRate) ++changes;
      lastRate = rate;
      at += outputFrames(walk.stretch(), outputRateHz);
    } else if (e == Walk::Event::Marker && walk.marker() != spans.back().value) {
      spans.back().to = at;
      spans.push_back({walk.marker(), at, 0, changes + 1 + 1e-7 * at});
    }
  }
  spans.back().to = at;
  return spans;
}

// How far ahead of its sound a value may come, and how much it may be late at either end,
// in output frames beyond the rounding: the output frame being rendered, and the one that the
// rate conversion looks ahead to.
constexpr double statusSlackFrames = 2;
// A span is judged when its sound outlasts its slack and tolerance at both ends; such a span
// is watched frame by frame around its start, where a late or lost value shows.
constexpr double mostJudgedTolerance = 256;

bool judged(const StatusSpan& span) {
  const double margin = span.tolerance + statusSlackFrames;
  return span.tolerance <= mostJudgedTolerance && span.to - span.from > 2 * margin + 1;
}

// The driver: the data in a DOS block, played to a hand-pumped output. Every value that the
// status word shows between two pulls is one that the driver stored, in the order of the
// blocks, and each span that lasts (judged() above) is seen, before its sound has ended.
void judgeStatusWord(const std::uint8_t* data, std::size_t size, int outputRateHz, std::uint32_t seed) {
  namespace fn = vox::driverFunction;
  host::resetMemory();
  // The data ends where the block does, so that the driver, which plays to the block's end,
  // plays just these bytes.
  const auto paragraphs = static_cast<std::uint16_t>((size + 15) / 16);
  const host::DosAllocation block = host::dosAllocate(paragraphs);
  check(!block.failed, "no DOS block for the data");
  const host::FarPtr first{block.segment, static_cast<std::uint16_t>(std::uint32_t{paragraphs} * 16 - size)};
  if (size > 0) std::copy(data, data + size, host::hostPointer(first, static_cast<std::uint32_t>(size)));
  const std::vector<StatusSpan> spans = statusSpans(data, size, outputRateHz);
  // Where pulls go one frame at a time: around the start of each judged span.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> frameByFrame;
  for (const StatusSpan& span : spans) {
    if (!judged(span)) continue;
    const double margin = span.tolerance + statusSlackFrames;
    frameByFrame.emplace_back(static_cast<std::uint64_t>(std::max(0.0, span.from - margin)),
                              static_cast<std::uint64_t>(span.from + margin + 1));
  }

  auto owned = std::make_unique<pcmaudio::ManualAudioDevice>(
      pcmaudio::ManualAudioDevice::Options{true, outputRateHz, true});
  pcmaudio::ManualAudioDevice& device = *owned;
  pcmaudio::NativeDriver driver(std::move(owned));
  auto call = [&](std::uint16_t function, host::FarPtr esdi = {}) {
    host::CpuRegisters regs;
    regs.bx = function;
    regs.es = esdi.segment;
    regs.di = esdi.offset;
    driver.call(regs);
    return regs.ax;
  };
  const host::FarPtr status{host::programDataSegment, 0x0010};
  check(call(fn::initialise) == 0, "the driver did not start");
  call(fn::setStatusAddress, status);
  call(fn::play, first);
  Random random{seed * 40503u | 1};
  std::vector<bool> seen(spans.size(), false);
  std::size_t next = 0;    // in `spans`: the span that the status word shows, as far as seen
  std::size_t window = 0;  // in `frameByFrame`
  std::uint64_t pulled = 0;
  for (std::uint16_t shown = host::atomicPeekWord(status);; shown = host::atomicPeekWord(status)) {
    if (shown == 0) break;
    while (next < spans.size() && spans[next].value != shown) ++next;
    check(next < spans.size(), "the status word showed a value out of the blocks' order");
    // Seen in its own span: any span of the same value from `next` on whose time this is.
    for (std::size_t k = next;
         k < spans.size() && spans[k].from - spans[k].tolerance - statusSlackFrames <= pulled; ++k) {
      if (spans[k].value == shown && pulled <= spans[k].to + spans[k].tolerance + statusSlackFrames)
        seen[k] = true;
    }
    while (window < frameByFrame.size() && frameByFrame[window].second <= pulled) ++window;
    std::size_t frames = random.size(2048);
    if (window < frameByFrame.size()) {
      const auto [from, to] = frameByFrame[window];
      frames = pulled >= from ? 1 : std::min<std::uint64_t>(frames, from - pulled);
    }
    device.pullOutput(frames);
    pulled += frames;
  }
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (seen[k] || !judged(spans[k])) continue;
    std::fprintf(
        stderr,
        "status %04X, from output frame %.1f to %.1f (within %.1f), was not seen; %llu frames pulled\n",
        spans[k].value, spans[k].from, spans[k].to, spans[k].tolerance + statusSlackFrames,
        static_cast<unsigned long long>(pulled));
    fail("a marker did not reach the status word before the sound after it had ended");
  }
  check(host::memoryFaults() == 0, "an access left the 1 MiB");
}

int outputRateFor(std::uint16_t choice) {
  static const int common[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  if (choice & 0x8000) return common[choice % std::size(common)];
  return 8000 + static_cast<int>(std::int64_t{choice & 0x7FFF} * (192000 - 8000) / 0x7FFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t mode = data[0];
  const int outputRateHz = outputRateFor(vox::readLe16(data + 1));
  const std::uint32_t seed = data[3];
  const std::vector<std::uint8_t> all(data + 4, data + size);

  // The player's own run may walk many blocks (more than one read gives up after), and plays
  // its frames; the rate conversion is judged on walks that one render can always finish.
  const std::size_t playerCut = cutFor(all.data(), all.size(), Budget{20000, 400000});
  const std::vector<std::uint8_t> forPlayer(all.begin(),
                                            all.begin() + static_cast<std::ptrdiff_t>(playerCut));
  judgePlayer(forPlayer.empty() ? nullptr : forPlayer.data(), forPlayer.size(), mode, seed);

  const std::size_t lengthCut =
      cutFor(all.data(), all.size(),
             Budget{4000, 300000, double(outputRateHz), sound::StretchMixer::maxChangesPerCall});
  const std::vector<std::uint8_t> forLength(all.begin(),
                                            all.begin() + static_cast<std::ptrdiff_t>(lengthCut));
  judgeLength(forLength.empty() ? nullptr : forLength.data(), forLength.size(), outputRateHz, seed);
  judgeStatusWord(forLength.data(), forLength.size(), outputRateHz, seed);
  return 0;
}
