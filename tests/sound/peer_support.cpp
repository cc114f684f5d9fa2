/*
 * Produces two decodes of the same sound file for tests to set side by side: one by running sox or
 * ffmpeg and reading raw 16-bit samples from its standard output, the other by feeding the file's
 * bytes to the block player in this process. Input can be built in memory, as a wave file or as
 * seeded bytes, and written to disk for the tools, which take a path.
 */
#include "tests/sound/peer_support.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "common/voice_format.h"
#include "sound/resampling/stretch_mixer.h"
#include "tests/cli/cli_support.h"
#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"

namespace pcmtest {

// sox takes two dashes for its version option, ffmpeg one; a non-zero status counts as not
// available.
bool toolAvailable(const std::string& tool) {
  return cli::run(tool, {tool == "sox" ? "--version" : "-version"}).status == 0;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  return fixtures::toBytes(fixtures::readFile(path));
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  fixtures::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

namespace {
// The wave format's fields are little-endian too.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::string bytes = fixtures::le32(v);
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  const std::string bytes = fixtures::le16(v);
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}
}  // namespace

// The header is 44 bytes: 12 up to WAVE, 24 for the fmt chunk, 8 before the samples. The RIFF size
// leaves out its own first 8 bytes, hence 36 plus the data. 16-bit stereo at 44100 Hz gives a
// block align of 2 * 16 / 8 = 4 and 176400 bytes per second.
std::vector<std::uint8_t> waveFile(std::uint32_t rateHz, int channels, int bits,
                                   const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  out.reserve(44 + data.size());
  const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  putTag(out, "RIFF");
  put32(out, static_cast<std::uint32_t>(36 + data.size()));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(channels));
  put32(out, rateHz);
  put32(out, rateHz * blockAlign);
  put16(out, blockAlign);
  put16(out, static_cast<std::uint16_t>(bits));
  putTag(out, "data");
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  // The standard fixes mt19937's sequence for a seed, so the top byte of each output is the same
  // with every library; a distribution would not promise that.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
  return bytes;
}

std::vector<std::uint8_t> runTool(const std::string& tool, const std::vector<std::string>& args,
                                  std::string& error) {
  cli::RunResult result = cli::run(tool, args);
  // `error` is written only on failure, so it must start empty if a failed run is to be told from
  // one without output.
  if (result.status != 0) {
    error = tool + " failed (" + std::to_string(result.status) + "): " + result.err;
    return {};
  }
  return std::vector<std::uint8_t>(result.out.begin(), result.out.end());
}

namespace {
std::vector<std::int16_t> asSigned16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(vox::readLe16(&bytes[2 * i]));
  }
  return samples;
}
}  // namespace

std::vector<std::int16_t> soxDecode(const std::filesystem::path& file, std::string& error) {
  return asSigned16(
      runTool("sox", {"-V1", file.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"}, error));
}

std::vector<std::int16_t> ffmpegDecode(const std::filesystem::path& file, std::string& error) {
  return asSigned16(runTool("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "s16le", "-"}, error));
}

std::vector<std::int16_t> soxResampled(const std::filesystem::path& file, int rateHz, std::string& error) {
  // Two channels are forced so that a mono file lines up frame by frame with ownRender.
  return asSigned16(runTool("sox",
                            {"-V1", file.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", "-c", "2",
                             "-r", std::to_string(rateHz), "-"},
                            error));
}

std::vector<std::int16_t> ownRender(const std::vector<std::uint8_t>& file, int rateHz) {
  std::vector<std::int16_t> out;
  // parse gets a pointer without a length, so the size is checked first. The offset check below
  // keeps the subtraction from wrapping; an offset equal to the size passes and leaves the player
  // no bytes.
  if (file.size() < vox::headerSize) return out;
  const auto header = vox::VoiceFileHeader::parse(file.data());
  if (header.dataOffset > file.size()) return out;
  sound::BlockPlayer player(file.data() + header.dataOffset, file.size() - header.dataOffset, {});
  sound::StretchMixer resampler(rateHz);
  // A frame at a time, so that the call that finds the end gives no frame of its own.
  std::int16_t frame[2];
  while (resampler.render(player, frame, 1)) out.insert(out.end(), frame, frame + 2);
  return out;
}

// Dividing by both energies makes a plain difference in volume drop out: {1, 0, 2, 0} against {2,
// 0, 4, 0} on channel 0 gives 10 / sqrt(5 * 20) = 1. The means are not subtracted, and a silent
// channel gives 0 instead of a division by zero.
double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int channel) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = static_cast<std::size_t>(channel); i < std::min(a.size(), b.size()); i += 2) {
    const double x = a[i], y = b[i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

OwnDecode ownDecode(const std::vector<std::uint8_t>& file) {
  OwnDecode decoded;
  if (file.size() < vox::headerSize) return decoded;
  const auto header = vox::VoiceFileHeader::parse(file.data());
  if (header.dataOffset > file.size()) return decoded;
  sound::BlockPlayer player(file.data() + header.dataOffset, file.size() - header.dataOffset, {});
  std::int16_t buffer[2 * 512];
  // Counts the empty reads of the whole file, not only those in a row; at 100 the decode stops
  // with `ended` false unless the player has finished.
  int idle = 0;
  while (!player.ended() && idle < 100) {
    sound::Stretch stretch;
    const std::size_t frames = player.read(buffer, 512, stretch);
    if (frames == 0) {
      ++idle;
      continue;
    }
    if (decoded.stretches.empty() || decoded.stretches.back().rateHz != stretch.rateHz ||
        decoded.stretches.back().channels != stretch.channels) {
      decoded.stretches.push_back(stretch);
    }
    // Frames keep their own channel count, so `samples` is interleaved only where its stretch is
    // stereo.
    decoded.samples.insert(decoded.samples.end(), buffer,
                           buffer + frames * static_cast<std::size_t>(stretch.channels));
  }
  decoded.ended = player.ended();
  return decoded;
}

}  // namespace pcmtest
