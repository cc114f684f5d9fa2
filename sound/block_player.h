// The block player: walks voice data blocks from a first block to the terminator and turns
// them into sample stretches, each at one rate and channel count. It runs on the audio side
// (the card's interrupts, here the output device's callback) and never reads outside the
// memory it is given: reaching its end ends playback.
//
// Block types played:
//   0 terminator: the end.            1 voice: time constant, pack, samples.
//   2 continuation of the last voice format and decoder state.
//   3 silence: length, time constant. 4 marker: sets the status (0 leaves it).
//   5 text: passed over.              6/7 repeat loop: count + 1 passes, FFFFh endless.
//   8 extended voice head for the next type 1: 16-bit time constant, pack, mode.
//   9 new voice head: 32-bit rate, bits, channels, codec (0 unsigned 8-bit, 4 signed 16-bit,
//     6 A-law, 7 mu-law).
// Any other type, and type 9 with another codec, is passed over by its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "sound/adpcm.h"
#include "sound/block_cursor.h"

namespace sound {

struct Stretch {
  double rateHz = 0;
  int channels = 1;
  bool silence = false;  // a silence block (or a voice block of an unknown pack): zeros only
};

// What a repeat loop does as the player walks it.
struct LoopEvent {
  enum class Kind { Begin, NextPass, End };
  Kind kind = Kind::Begin;
  bool endless = false;
  std::uint16_t count = 0;  // the RepeatBegin's count
};

class BlockPlayer {
 public:
  using MarkerHandler = std::function<void(std::uint16_t value)>;
  // Called as a loop begins, as each pass after the first starts, and as the loop ends at its
  // RepeatEnd. A handler may call requestEnd(): it takes effect from the pass about to play.
  using LoopHandler = std::function<void(const LoopEvent& event)>;

  BlockPlayer() = default;
  // `data` holds `size` bytes from the first block to the end of the memory that holds it.
  BlockPlayer(const std::uint8_t* data, std::size_t size, MarkerHandler onMarker);

  // Fills `out` with up to `maxFrames` frames (interleaved, signed 16-bit; room for
  // 2 * maxFrames samples) of the stretch now playing and tells its rate and channels.
  // Returns the frames written: 0 when playback has ended, or, rarely, when a long run of
  // blocks without sound (an endless loop of markers, say) gave nothing this time.
  std::size_t read(std::int16_t* out, std::size_t maxFrames, Stretch& stretch);
  // The same walk as read(), the frames counted and passed over instead of written out: what
  // a read would have given, at the cost of the blocks alone (ADPCM is still decoded, since
  // its state carries into the next block).
  std::size_t skip(std::size_t maxFrames, Stretch& stretch);

  // Off-line tools follow the loops with this; the live driver needs none.
  void setLoopHandler(LoopHandler onLoop) { onLoop_ = std::move(onLoop); }

  bool ended() const { return ended_; }
  // Blocks walked since playback started, sound or not: the measure of the player's work.
  std::uint64_t blocksWalked() const { return blocksWalked_; }
  bool inLoop() const { return loop_.active; }
  // Ends the current repeat loop after the pass that plays now; false when no loop runs.
  bool requestEnd();
  // Puts `handler` in place of the marker handler and returns the one it replaces: the rate
  // conversion takes the markers for a while, to hand them on when their place sounds.
  MarkerHandler exchangeMarkerHandler(MarkerHandler handler) {
    std::swap(handler, onMarker_);
    return handler;
  }

 private:
  enum class Encoding { Unsigned8, Signed16, ALaw, MuLaw, Adpcm, Silent };
  struct VoiceFormat {
    bool valid = false;
    double rateHz = 0;
    int channels = 1;
    Encoding encoding = Encoding::Unsigned8;
    AdpcmDecoder adpcm;
  };
  struct Extended {
    bool pending = false;
    double rateHz = 0;
    int channels = 1;
    std::uint8_t pack = 0;
  };
  struct Loop {
    bool active = false;
    std::size_t start = 0;  // the block after the RepeatBegin
    bool endless = false;
    std::uint32_t passesLeft = 0;  // after this one
    bool endRequested = false;
    std::uint16_t count = 0;
  };
  struct Current {
    bool active = false;
    Encoding encoding = Encoding::Silent;  // Silent: plain silence, no bytes read
    std::uint64_t samplesLeft = 0;
    std::size_t byte = 0;  // next sample byte
    std::uint8_t decoded[4] = {};
    int decodedCount = 0;
    int decodedNext = 0;
  };

  bool nextBlock();  // starts the next stretch or handles a control block; false at the end
  void startVoice(std::size_t body, std::size_t sampleBytes, bool newBlock);
  void startSilence(std::uint64_t frames, double rateHz, int channels);
  void startType1(std::size_t body, std::uint32_t length);
  void startType9(std::size_t body, std::uint32_t length);
  void repeatEnd();
  std::size_t advance(std::int16_t* out, std::size_t maxFrames, Stretch& stretch);
  std::int16_t nextSample();
  void decodeSamples(std::int16_t* out, std::size_t count);
  void skipSamples(std::uint64_t count);
  void notifyLoop(LoopEvent::Kind kind) {
    if (onLoop_) onLoop_(LoopEvent{kind, loop_.endless, static_cast<std::uint16_t>(loop_.count)});
  }
  void finish() {
    ended_ = true;
    current_.active = false;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  MarkerHandler onMarker_;
  LoopHandler onLoop_;
  BlockCursor cursor_;  // at the next block head
  std::uint64_t blocksWalked_ = 0;
  bool ended_ = true;
  VoiceFormat voice_;
  Extended extended_;
  Loop loop_;
  Current current_;
  Stretch stretch_;
};

}  // namespace sound
