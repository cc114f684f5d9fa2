// The voice file format shared by the checker, the joiner and the sample program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
