// The output side: 8-bit samples and what goes with them (texts, markers, repeat loops, silence)
// laid out as voice file blocks of types 1 to 7 behind a header, ended by the terminator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "voxmake/adpcm_encoder.h"
#include "voxmake/packs.h"

namespace voxmake {

struct Marker {
  std::uint64_t sample = 0;
  std::uint16_t value = 1;
};

struct RepeatLoop {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // the first sample after it
  std::uint16_t repeatCount = vox::endlessRepeat;
};

struct VoicePlan {
  std::array<std::uint8_t, vox::headerSize> header = vox::headerTemplate;
  Format format = Format::U8;
  std::uint8_t timeConstant = 0;
  std::uint32_t blockBytes = vox::maxBlockLength;  // the most body bytes of a sound block
  bool greedy = false;
  std::vector<std::string> texts;  // each a text block at the start; at most maxTextBytes each
  std::vector<Marker> markers;     // in the order of their samples, at most the sound's length
  std::vector<RepeatLoop> loops;   // in order, none overlapping another, within the sound
  std::uint64_t leastSilence = 0;  // runs of at least this many silent samples become silence
                                   // blocks; 0: none do
  int silenceLevel = 0;            // a sample this close to 128 is silent
};

// The longest text a text block holds, its 00h byte after it.
constexpr std::size_t maxTextBytes = vox::maxBlockLength - 1;

using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;
// Writes `size` bytes over what was written at `offset` (from the first byte the sink took).
using BytePatch = std::function<void(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size)>;

// Writes a voice file to `sink` as its samples come, a block at a time: a block's length is
// known once it is done, so at most one block is held (and the ADPCM search's window, and a
// run of silence not yet long enough to be one). Given a way to write over what was written
// (a file that seeks), no block is held: its head goes out first and its length is written
// over once the block is done. A marker or repeat loop edge falls between
// the samples it names; within ADPCM a marker falls on the nearest byte of codes, and each
// loop edge starts a new voice block with its own reference byte, so that every pass decodes
// alike. A sound block holds whole bytes of codes: its last byte is filled out towards the
// block's last sample. Markers at or past the last sample, and the end of a loop that the
// sound did not reach, come at the end.
class VoiceStream {
 public:
  // Writes the header and the texts.
  VoiceStream(const VoicePlan& plan, ByteSink sink, BytePatch patch = {});
  ~VoiceStream();
  VoiceStream(const VoiceStream&) = delete;
  VoiceStream& operator=(const VoiceStream&) = delete;

  void add(const std::uint8_t* samples, std::size_t count);
  // What is open, the markers left, the terminator.
  void finish();

 private:
  void block(vox::BlockType type, std::uint32_t length, const std::uint8_t* body = nullptr, std::size_t size = 0);
  void marker(std::uint16_t value);
  void edgesAt(std::uint64_t sample);
  void endRegion();
  void sample(std::uint8_t value);
  void soundFrom(const std::uint8_t* samples, std::size_t count);
  void openSound();
  void closeSound();
  void takeMarkersAt(std::uint64_t sample);
  void codeBytes(const std::uint8_t* bytes, std::size_t size);
  void flushBlock();
  void put(const std::uint8_t* bytes, std::size_t size);
  void silenceTo(std::uint64_t sample);
  void closeSilence();
  void runAsSound();
  bool silent(std::uint8_t sample) const;

  const VoicePlan& plan_;
  ByteSink sink_;
  BytePatch patch_;
  std::uint64_t written_ = 0;  // bytes given to the sink
  const PackInfo& pack_;
  bool adpcm_;
  std::uint64_t at_ = 0;  // the next sample's place
  std::size_t nextLoop_ = 0;
  bool inLoop_ = false;
  std::size_t nextMarker_ = 0;
  // The sound piece: its first sample, the code bytes given so far, the markers within it
  // (by the code byte they go before), and the block being filled.
  bool soundOpen_ = false;
  std::uint64_t pieceStart_ = 0;
  std::uint64_t pieceBytes_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint16_t>> pieceMarkers_;
  std::size_t pieceMarkerNext_ = 0;
  std::unique_ptr<AdpcmStream> encoder_;
  // The block being filled: its bytes (when held) or where its head lies (when written over).
  std::vector<std::uint8_t> block_;
  bool blockIsHead_ = true;
  bool blockOpen_ = false;
  std::uint64_t blockHeadAt_ = 0;
  std::uint32_t blockLength_ = 0;  // the block's body so far: fields and codes
  // A run of silent samples not yet long enough for a silence block, with its markers; and a
  // silence block run, written up to silenceAt_.
  std::uint64_t runStart_ = 0;
  std::vector<std::uint8_t> run_;
  std::vector<Marker> runMarkers_;
  bool silenceOpen_ = false;
  std::uint64_t silenceAt_ = 0;
  bool finished_ = false;
};

// The whole file at once.
void writeVoiceFile(const std::vector<std::uint8_t>& samples, const VoicePlan& plan, const ByteSink& sink);

}  // namespace voxmake
