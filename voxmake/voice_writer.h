// The output side: 8-bit samples and what goes with them (texts, markers, repeat loops, silence)
// laid out as voice file blocks of types 1 to 7 behind a header, ended by the terminator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/voice_format.h"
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

// Writes the whole file to `sink`. A marker or repeat loop edge falls between the samples it
// names; within ADPCM a marker falls on the nearest byte of codes, and each loop edge starts a
// new voice block with its own reference byte, so that every pass decodes alike. A sound block
// holds whole bytes of codes: its last byte is filled out towards the block's last sample.
void writeVoiceFile(const std::vector<std::uint8_t>& samples, const VoicePlan& plan, const ByteSink& sink);

}  // namespace voxmake
