// Voice data blocks for the driver's tests, as the bytes the driver reads from memory: the
// test kit's voice file builder, chained and kept as a byte vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/data/voice_file.h"

namespace pcmtest {

class Blocks {
 public:
  Blocks& block(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    return blockWithLength(type, static_cast<std::uint32_t>(body.size()), body);
  }
  // A head claiming `length` bytes, followed by `body` (which may be shorter).
  Blocks& blockWithLength(std::uint8_t type, std::uint32_t length, const std::vector<std::uint8_t>& body) {
    return add(fixtures::block(type, length, text(body)));
  }
  Blocks& voice(std::uint8_t timeConstant, std::uint8_t pack, const std::vector<std::uint8_t>& samples) {
    return add(fixtures::newVoice(timeConstant, pack, text(samples)));
  }
  Blocks& continuation(const std::vector<std::uint8_t>& samples) {
    return add(fixtures::continueVoice(text(samples)));
  }
  Blocks& silence(std::uint16_t length, std::uint8_t timeConstant) {
    return add(fixtures::silence(length, timeConstant));
  }
  Blocks& marker(std::uint16_t value) { return add(fixtures::marker(value)); }
  Blocks& text(const std::string& text) { return add(fixtures::ascii(text)); }
  Blocks& repeat(std::uint16_t count) { return add(fixtures::repeatBegin(count)); }
  Blocks& repeatEnd() { return add(fixtures::repeatEnd()); }
  Blocks& extended(std::uint16_t timeConstant, std::uint8_t pack, std::uint8_t mode) {
    return add(fixtures::extendedVoice(timeConstant, pack, mode));
  }
  Blocks& newVoice(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, std::uint16_t codec,
                   const std::vector<std::uint8_t>& samples) {
    return add(fixtures::newVoiceHead(rate, bits, channels, codec, text(samples)));
  }
  Blocks& terminator() { return add(fixtures::terminator()); }
  Blocks& raw(const std::vector<std::uint8_t>& more) { return add(text(more)); }

  std::vector<std::uint8_t> bytes;

 private:
  Blocks& add(const std::string& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  static std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
};

}  // namespace pcmtest
