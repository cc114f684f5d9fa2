// The voice file format's facts, shared by every program that reads or writes voice files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vox {

enum class BlockType : std::uint8_t {
  Terminator = 0,
  NewVoice = 1,
  ContinueVoice = 2,
  Silence = 3,
  Marker = 4,
  Ascii = 5,
  RepeatBegin = 6,
  RepeatEnd = 7,
  // Written by other tools and played by the audio driver; the checker and joiner know 0 to 7.
  ExtendedVoice = 8,  // 16-bit time constant, pack and mode for the NewVoice block after it
  NewVoiceHead = 9,   // 32-bit rate, bits, channels and codec, then the samples
};

constexpr std::uint16_t endlessRepeat = 0xFFFF;
constexpr std::size_t headerSize = 26;

// Where the header's fields start.
namespace headerField {
constexpr std::size_t magic = 0;
constexpr std::size_t magicSize = 20;
constexpr std::size_t dataOffset = 20;
constexpr std::size_t version = 22;
constexpr std::size_t check = 24;
}  // namespace headerField

// Every block but the terminator starts with its type byte and the 24-bit `blockLength`.
namespace blockField {
constexpr std::size_t type = 0;
constexpr std::size_t length = 1;
}  // namespace blockField
constexpr std::size_t blockHeadSize = 4;
// The terminator is its type byte alone.
constexpr std::size_t terminatorSize = 1;

// Little-endian field helpers: every multi-byte field is read through these.
constexpr std::uint16_t readLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t readLe24(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}
constexpr std::uint32_t readLe32(const std::uint8_t* p) { return readLe24(p) | (std::uint32_t{p[3]} << 24); }
constexpr void writeLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void writeLe24(std::uint8_t* p, std::uint32_t value) {
  writeLe16(p, static_cast<std::uint16_t>(value & 0xFFFF));
  p[2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
}
constexpr void writeLe32(std::uint8_t* p, std::uint32_t value) {
  writeLe24(p, value);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

// The 24-bit block length, low byte first, widened to 32 bits.
constexpr std::uint32_t blockLength(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  const std::uint8_t bytes[3] = {b0, b1, b2};
  return readLe24(bytes);
}

constexpr std::uint32_t maxBlockLength = 0xFFFFFF;
// Stores `length` (at most maxBlockLength) as the three length bytes of a block head.
constexpr void writeBlockLength(std::uint8_t* p, std::uint32_t length) { writeLe24(p, length); }

// The smallest file that can hold a walk: the header and a terminator.
constexpr std::size_t smallestFileSize = headerSize + terminatorSize;

// The pack byte of a NewVoice block (and of an ExtendedVoice head): how its samples are stored.
namespace pack {
constexpr std::uint8_t unsigned8 = 0;
constexpr std::uint8_t adpcm4 = 1;   // 4-bit ADPCM codes
constexpr std::uint8_t adpcm26 = 2;  // 2.6-bit: three codes of 3, 3 and 2 bits
constexpr std::uint8_t adpcm2 = 3;   // 2-bit
}  // namespace pack
// The samples that one byte of a pack holds; 0 for a pack byte that is none of the four.
constexpr int samplesPerByte(std::uint8_t packByte) {
  switch (packByte) {
    case pack::unsigned8: return 1;
    case pack::adpcm4: return 2;
    case pack::adpcm26: return 3;
    case pack::adpcm2: return 4;
    default: return 0;
  }
}

// A NewVoiceHead block's fields before its samples: 32-bit rate, bits, channels, 16-bit codec
// and four reserved bytes.
constexpr std::size_t newVoiceHeadSize = 12;
// The codec field of a NewVoiceHead block: the codes that are played.
namespace codec {
constexpr std::uint16_t unsigned8 = 0;
constexpr std::uint16_t signed16 = 4;
constexpr std::uint16_t aLaw = 6;
constexpr std::uint16_t muLaw = 7;
}  // namespace codec
constexpr std::array<std::uint16_t, 4> playedCodecs = {codec::unsigned8, codec::signed16, codec::aLaw,
                                                       codec::muLaw};

// The time constant codes a rate of 1,000,000 / (256 - t) samples per second: 3906.25 for 0,
// 1,000,000 for 255.
constexpr double timeConstantRateHz(std::uint8_t timeConstant) { return 1000000.0 / (256 - timeConstant); }
constexpr double lowestTimeConstantRateHz = timeConstantRateHz(0);
constexpr double highestTimeConstantRateHz = timeConstantRateHz(255);
// An ExtendedVoice head's 16-bit time constant codes 256,000,000 / (65536 - t) samples per
// second over all channels together.
constexpr double extendedTimeConstantRateHz(std::uint16_t timeConstant, int channels) {
  return 256000000.0 / (65536 - timeConstant) / channels;
}

// Two ways from a rate to a time constant, which differ for rates between two neighbours:
// - by the nearest period: the sample period 1,000,000 / rate rounded to whole microseconds
//   (a half up), kept within 1..256; a rate of 0 gives 0. The recorder's rule: its boundary
//   between t and t + 1 lies at the period 255.5 - t.
// - by the nearest rate: the time constant whose rate lies nearest, the lower on a tie; none
//   below 3906 Hz (the lowest rate in whole hertz) or above 1,000,000 Hz. The maker's rule: its
//   boundary lies halfway between the two rates, a little above the other (first at 4890 Hz,
//   52 by the period, 51 by the rate).
std::uint8_t timeConstantOfNearestPeriod(std::uint32_t rateHz);
std::optional<std::uint8_t> timeConstantOfNearestRate(double rateHz);

// The unsigned 8-bit step of a sample at full scale +-1.0: the nearest, a half away from zero,
// not yet clipped to 0..255 (levels beyond +-2.0 count as +-2.0, so it lies in -128..384, and
// a maker can count what clips); not a number is silence (128). Inline, for it runs once a
// sample: a level times 128 plus one half is exact in double, so truncating the sum rounds.
inline int unsigned8Step(float level) {
  if (level != level) return 128;
  double scaled = static_cast<double>(level >= -2.0f ? (level <= 2.0f ? level : 2.0f) : -2.0f) * 128.0;
  return static_cast<int>(scaled + (scaled < 0 ? -0.5 : 0.5)) + 128;
}

// An unsigned 8-bit sample from one at full scale +-1.0: that step, clipped at 0 and 255. The
// recorder and the maker store their samples through it.
inline std::uint8_t unsigned8Sample(float level) {
  const int step = unsigned8Step(level);
  return static_cast<std::uint8_t>(step < 0 ? 0 : (step > 255 ? 255 : step));
}

// The check word that belongs to a version: its complement plus 1234h, modulo 10000h.
constexpr std::uint16_t versionCheckWord(std::uint16_t version) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(~version) + 0x1234u);
}

struct VoiceFileHeader {
  std::array<std::uint8_t, headerField::magicSize> magic{};
  std::uint16_t dataOffset = 0;
  std::uint16_t version = 0;
  std::uint16_t check = 0;

  // Reads the 26 header bytes at `bytes`.
  static VoiceFileHeader parse(const std::uint8_t* bytes);
  bool checkMatches() const { return check == versionCheckWord(version); }
};

// The 26 bytes that start every file the system writes.
extern const std::array<std::uint8_t, headerSize> headerTemplate;

}  // namespace vox
