/*
 * Builds the bytes of a 16-bit PCM WAV in memory: a fixed 44-byte header sized from the caller's
 * frame count, and samples appended behind whatever the vector already holds. Nothing here patches
 * the header later, so the frames that follow must match the count it was given.
 */
#include "voxrender/wav_stream.h"

#include <cstring>

#include "common/voice_format.h"

namespace voxrender {

namespace {

constexpr std::uint16_t pcmFormatTag = 1;
constexpr std::uint16_t bitsPerSample = 16;
constexpr std::uint32_t fmtChunkBytes = 16;
// RIFF and its size, WAVE, the fmt chunk's head and body, the data chunk's head.
constexpr std::size_t headerBytes = 12 + 8 + fmtChunkBytes + 8;

// Copies the four characters without the string's closing zero.
void putTag(std::uint8_t* at, const char* tag) { std::memcpy(at, tag, 4); }

}  // namespace

std::vector<std::uint8_t> wavStreamHeader(int rateHz, int channels, std::uint64_t frames, std::size_t trailingBytes) {
  const auto blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
  const std::uint64_t dataBytes = frames * blockAlign;
  std::vector<std::uint8_t> bytes(headerBytes);
  std::uint8_t* at = bytes.data();
  putTag(at, "RIFF");
  // The RIFF size leaves out its own tag and size field, hence the 8: 1000 stereo frames with
  // nothing trailing give 36 + 4000 = 4036.
  vox::writeLe32(at + 4, static_cast<std::uint32_t>(headerBytes - 8 + dataBytes + trailingBytes));
  putTag(at + 8, "WAVE");
  putTag(at + 12, "fmt ");
  vox::writeLe32(at + 16, fmtChunkBytes);
  vox::writeLe16(at + 20, pcmFormatTag);
  vox::writeLe16(at + 22, static_cast<std::uint16_t>(channels));
  vox::writeLe32(at + 24, static_cast<std::uint32_t>(rateHz));
  vox::writeLe32(at + 28, static_cast<std::uint32_t>(rateHz) * blockAlign);
  vox::writeLe16(at + 32, blockAlign);
  vox::writeLe16(at + 34, bitsPerSample);
  putTag(at + 36, "data");
  vox::writeLe32(at + 40, static_cast<std::uint32_t>(dataBytes));
  return bytes;
}

void appendLittleEndian(const std::int16_t* samples, std::size_t count, std::vector<std::uint8_t>& bytes) {
  const std::size_t at = bytes.size();
  bytes.resize(at + 2 * count);
  // The cast keeps the two's complement bits: -2 becomes FFFEh, stored as FE FF.
  for (std::size_t i = 0; i < count; ++i) vox::writeLe16(&bytes[at + 2 * i], static_cast<std::uint16_t>(samples[i]));
}

}  // namespace voxrender
