// What voxmake's whole-program tests share: audio files written through libsndfile with cue
// points, labels, sampler loops and a comment (the metadata added by the tools' metadata
// unit); a voice file's blocks; and its sound as the block player plays it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace voxmake_test {

struct Cue {
  std::uint32_t sample = 0;
  std::string label;  // empty: none
};

struct Loop {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // the sample after the loop's last
  std::uint32_t playCount = 0;
};

struct AudioSpec {
  int rateHz = 8000;
  int channels = 1;
  std::vector<std::int16_t> frames;  // interleaved
  std::vector<Cue> cues;
  std::vector<Loop> loops;
  std::string comment;
  int format = 0;  // libsndfile's format; 0: 16-bit WAV
  // Where the cue labels go: after the cue chunk, where libsndfile reads them, or before it.
  bool labelsBeforeCues = false;
};

// Writes `audio` through libsndfile, and its cue points, labels, loops and comment as chunks
// of a WAV or AIFF file (other formats take the comment only). Throws when the file cannot be
// written.
void writeAudio(const std::filesystem::path& path, const AudioSpec& audio);

// A tone with a little of a second one in it: every sample differs from its neighbours.
std::vector<std::int16_t> tone(std::size_t frames, int rateHz, double hz = 440, double level = 0.6);

struct Block {
  std::uint8_t type = 0;
  std::string body;
  std::size_t offset = 0;
};

// The blocks of a voice file from its data offset, the terminator last (type 0, no body);
// they must all lie within the file.
std::vector<Block> blocksOf(const std::string& file);

struct Played {
  std::vector<std::uint8_t> samples;                           // back as unsigned 8-bit
  std::vector<std::pair<std::size_t, std::uint16_t>> markers;  // sample, value
  std::vector<double> rates;                                   // of each stretch played
};

// The voice file's sound as the block player plays it, each repeat loop played once.
Played play(const std::string& file);

// The input as voxmake must give it at `rateHz`: mixed (or one channel), resampled through the
// tool set's resampling step, rounded to unsigned 8-bit.
std::vector<std::uint8_t> expectedSamples(const AudioSpec& audio, double rateHz, int channel = -1);

// A voice file as the driver plays it, each loop once: one channel (the mix of two), as the
// 8-bit samples voxmake gives for it, and its markers by sample. A silence lasts its own time
// at the sound's rate, `rateHz`.
struct Heard {
  std::vector<std::uint8_t> samples;
  std::vector<std::pair<std::size_t, std::uint16_t>> markers;
  std::vector<double> rates;  // of the sound's stretches, as they change
};
Heard hear(const std::string& file, double rateHz = 8000);

// The repeat loops of a voice file as the player walks them, each once: its count, and the
// samples (of the sound's rate, the silences at their own) where it starts and ends.
struct LoopSeen {
  std::uint16_t count;
  std::size_t start, end;
  bool operator==(const LoopSeen&) const = default;
};
std::vector<LoopSeen> loopsOf(const std::string& file);

// The texts of a voice file's text blocks, in order.
std::vector<std::string> textsOf(const std::string& file);

}  // namespace voxmake_test
