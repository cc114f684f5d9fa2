// The one builder of voice files for tests: the header and a block of each type as bytes,
// to be joined with +. Every multi-byte field goes through the format's little-endian helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/voice_format.h"

namespace fixtures {

inline std::string le16(std::uint16_t value) {
  std::uint8_t bytes[2];
  vox::writeLe16(bytes, value);
  return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

inline std::string le24(std::uint32_t value) {
  std::uint8_t bytes[3];
  vox::writeLe24(bytes, value);
  return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

inline std::string le32(std::uint32_t value) {
  std::uint8_t bytes[4];
  vox::writeLe32(bytes, value);
  return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

// The 26 bytes that the system writes at the start of every file.
inline std::string headerTemplate() { return {vox::headerTemplate.begin(), vox::headerTemplate.end()}; }

// A header with the given fields; the check word belongs to the version unless given.
inline std::string header(std::uint16_t dataOffset = 26, std::uint16_t version = 0x010A) {
  return std::string("Resonant Voice File\x1A", 20) + le16(dataOffset) + le16(version) +
         le16(vox::versionCheckWord(version));
}

inline std::string headerWithCheck(std::uint16_t version, std::uint16_t check) {
  return std::string("Resonant Voice File\x1A", 20) + le16(26) + le16(version) + le16(check);
}

// A block head (type and 24-bit length) followed by `body`, which may be shorter than `length`.
inline std::string block(std::uint8_t type, std::uint32_t length, const std::string& body = {}) {
  return std::string(1, static_cast<char>(type)) + le24(length) + body;
}
inline std::string block(vox::BlockType type, std::uint32_t length, const std::string& body = {}) {
  return block(static_cast<std::uint8_t>(type), length, body);
}
// A block whose length is its body's.
inline std::string block(vox::BlockType type, const std::string& body) {
  return block(type, static_cast<std::uint32_t>(body.size()), body);
}

// `count` sample bytes in a pattern that repeats only every 256 bytes.
inline std::string samples(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7) & 0xFF);
  return bytes;
}

inline std::string newVoice(std::uint8_t timeConstant, std::uint8_t pack, const std::string& sampleBytes) {
  return block(vox::BlockType::NewVoice,
               std::string{static_cast<char>(timeConstant), static_cast<char>(pack)} + sampleBytes);
}
inline std::string newVoice(std::uint8_t timeConstant, std::uint8_t pack, std::size_t sampleCount) {
  return newVoice(timeConstant, pack, samples(sampleCount));
}

inline std::string continueVoice(const std::string& sampleBytes) {
  return block(vox::BlockType::ContinueVoice, sampleBytes);
}
inline std::string continueVoice(std::size_t sampleCount) { return continueVoice(samples(sampleCount)); }

inline std::string silence(std::uint16_t length, std::uint8_t timeConstant) {
  return block(vox::BlockType::Silence, le16(length) + std::string(1, static_cast<char>(timeConstant)));
}

inline std::string marker(std::uint16_t value) { return block(vox::BlockType::Marker, le16(value)); }

inline std::string ascii(const std::string& text) {
  return block(vox::BlockType::Ascii, text + std::string(1, '\0'));
}

inline std::string repeatBegin(std::uint16_t count) {
  return block(vox::BlockType::RepeatBegin, le16(count));
}

inline std::string repeatEnd() { return block(vox::BlockType::RepeatEnd, 0); }

// The driver's own types: the 16-bit time constant, pack and mode for the NewVoice block after
// it; and a voice block with its rate, bits, channels and codec in the head.
inline std::string extendedVoice(std::uint16_t timeConstant, std::uint8_t pack, std::uint8_t mode) {
  return block(vox::BlockType::ExtendedVoice,
               le16(timeConstant) + std::string{static_cast<char>(pack), static_cast<char>(mode)});
}
inline std::string newVoiceHead(std::uint32_t rateHz, std::uint8_t bits, std::uint8_t channels,
                                std::uint16_t codec, const std::string& sampleBytes) {
  return block(vox::BlockType::NewVoiceHead,
               le32(rateHz) + std::string{static_cast<char>(bits), static_cast<char>(channels)} +
                   le16(codec) + std::string(4, '\0') + sampleBytes);
}

inline std::string terminator() { return std::string(1, '\0'); }

// A whole file as the system writes one: the header template, `blocks`, the terminator.
inline std::string voiceFile(const std::string& blocks) { return headerTemplate() + blocks + terminator(); }

// Bytes as a string, for spelling out fixtures: bytes({0x01, 0x02}).
inline std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

inline std::vector<std::uint8_t> toBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace fixtures
