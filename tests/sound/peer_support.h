// Helpers for comparing the driver with the peers (sox, ffmpeg): fixture files, the peers'
// decodes, and the driver's own decode of a voice file through its block player.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/block_player.h"

namespace pcmtest {

bool toolAvailable(const std::string& tool);

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A PCM wave file: 8-bit unsigned or 16-bit signed little-endian sample bytes.
std::vector<std::uint8_t> waveFile(std::uint32_t rateHz, int channels, int bits,
                                   const std::vector<std::uint8_t>& data);
// `count` bytes from a fixed-seed generator.
std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed);

// Runs a peer; its standard output, or an empty vector with the failure in `error`.
std::vector<std::uint8_t> runTool(const std::string& tool, const std::vector<std::string>& args,
                                  std::string& error);

// The peers' decodes of a file to interleaved signed 16-bit samples.
std::vector<std::int16_t> soxDecode(const std::filesystem::path& file, std::string& error);
std::vector<std::int16_t> ffmpegDecode(const std::filesystem::path& file, std::string& error);

// The peer's decode of a file resampled to `rateHz`, as interleaved stereo (sox FILE -r RATE).
std::vector<std::int16_t> soxResampled(const std::filesystem::path& file, int rateHz, std::string& error);
// A whole voice file played through the block player and the rate conversion at `rateHz`:
// interleaved stereo, to the end of its sound.
std::vector<std::int16_t> ownRender(const std::vector<std::uint8_t>& file, int rateHz);
// The correlation of one channel (0 left, 1 right) of two interleaved stereo signals, over
// the frames that both have.
double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int channel);

struct OwnDecode {
  std::vector<std::int16_t> samples;
  std::vector<sound::Stretch> stretches;  // one per change of rate or channels
  bool ended = false;
};
// Plays a whole voice file (blocks from its dataOffset) through the block player.
OwnDecode ownDecode(const std::vector<std::uint8_t>& file);

}  // namespace pcmtest
