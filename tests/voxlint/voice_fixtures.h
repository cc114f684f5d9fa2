// Builders for small voice files: a header and the blocks of each type, as bytes.
#pragma once

#include <cstdint>
#include <string>

#include "common/voice_format.h"

namespace fixtures {

inline std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string le24(std::uint32_t value) {
  // Bits 24 to 31 are dropped, so a value has to stay below 0x1000000 to be written whole.
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
          static_cast<char>((value >> 16) & 0xFF)};
}

// A header with the given fields; the check word belongs to the version unless given.
inline std::string header(std::uint16_t dataOffset = 26, std::uint16_t version = 0x010A) {
  // The explicit 20 takes the 19 characters of text and the 1Ah but not the literal's ending 00h.
  // With three 16-bit fields after it the header is 26 bytes long, which is the default data
  // offset.
  return std::string("Resonant Voice File\x1A", 20) + le16(dataOffset) + le16(version) +
         le16(vox::versionCheckWord(version));
}

// The check word is taken as given, so it can disagree with the version.
inline std::string headerWithCheck(std::uint16_t version, std::uint16_t check) {
  return std::string("Resonant Voice File\x1A", 20) + le16(26) + le16(version) + le16(check);
}

// A block head (type and 24-bit length) followed by `body`.
inline std::string block(std::uint8_t type, std::uint32_t length, const std::string& body = {}) {
  // The length is not compared with the body, so a block can claim more or fewer bytes than follow
  // it.
  return std::string(1, static_cast<char>(type)) + le24(length) + body;
}

inline std::string samples(std::size_t count) {
  std::string bytes(count, '\0');
  // Seven is odd, so 256 different values pass before one repeats; index 37 gives 259, kept as 3.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7) & 0xFF);
  return bytes;
}

inline std::string newVoice(std::uint8_t timeConstant, std::uint8_t pack, std::size_t sampleCount) {
  // The length counts the time constant and the pack as well: 100 samples give 102.
  return block(1, static_cast<std::uint32_t>(sampleCount + 2),
               std::string{static_cast<char>(timeConstant), static_cast<char>(pack)} + samples(sampleCount));
}

inline std::string continueVoice(std::size_t sampleCount) {
  return block(2, static_cast<std::uint32_t>(sampleCount), samples(sampleCount));
}

inline std::string silence(std::uint16_t length, std::uint8_t timeConstant) {
  return block(3, 3, le16(length) + std::string(1, static_cast<char>(timeConstant)));
}

inline std::string marker(std::uint16_t value) { return block(4, 2, le16(value)); }

inline std::string ascii(const std::string& text) {
  return block(5, static_cast<std::uint32_t>(text.size() + 1), text + std::string(1, '\0'));
}

inline std::string repeatBegin(std::uint16_t count) { return block(6, 2, le16(count)); }

inline std::string repeatEnd() { return block(7, 0); }

// A lone type byte with no length after it, where block(0, 0) would give four bytes.
inline std::string terminator() { return std::string(1, '\0'); }

}  // namespace fixtures
