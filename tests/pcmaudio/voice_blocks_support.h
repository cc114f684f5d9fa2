// Builds voice data blocks byte by byte for the driver's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcmtest {

// Each call appends to one public buffer and returns the builder itself, so a test chains calls in
// playing order and takes `bytes` at the end. The typed calls lay out a body and hand it through
// block() to blockWithLength(), which writes the head. terminator() and raw() append with no head.
// Nothing is checked or added unasked, so a test can also build data that is cut short or out of
// order.
class Blocks {
 public:
  Blocks& block(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    return blockWithLength(type, static_cast<std::uint32_t>(body.size()), body);
  }
  // A head claiming `length` bytes, followed by `body` (which may be shorter).
  Blocks& blockWithLength(std::uint8_t type, std::uint32_t length, const std::vector<std::uint8_t>& body) {
    bytes.push_back(type);
    // The length takes three bytes, low byte first: 1002 (3EAh) becomes EA 03 00. Bits above the
    // 24th are dropped.
    bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((length >> 16) & 0xFF));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
  Blocks& voice(std::uint8_t timeConstant, std::uint8_t pack, const std::vector<std::uint8_t>& samples) {
    // These two bytes count in the block's length, so four samples give a length of 6.
    std::vector<std::uint8_t> body = {timeConstant, pack};
    body.insert(body.end(), samples.begin(), samples.end());
    return block(1, body);
  }
  Blocks& continuation(const std::vector<std::uint8_t>& samples) { return block(2, samples); }
  Blocks& silence(std::uint16_t length, std::uint8_t timeConstant) {
    return block(3, {lo(length), hi(length), timeConstant});
  }
  Blocks& marker(std::uint16_t value) { return block(4, {lo(value), hi(value)}); }
  Blocks& text(const std::string& text) {
    std::vector<std::uint8_t> body(text.begin(), text.end());
    // The closing zero counts in the length: "ab" gives 3.
    body.push_back(0);
    return block(5, body);
  }
  Blocks& repeat(std::uint16_t count) { return block(6, {lo(count), hi(count)}); }
  Blocks& repeatEnd() { return block(7, {}); }
  Blocks& extended(std::uint16_t timeConstant, std::uint8_t pack, std::uint8_t mode) {
    return block(8, {lo(timeConstant), hi(timeConstant), pack, mode});
  }
  Blocks& newVoice(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, std::uint16_t codec,
                   const std::vector<std::uint8_t>& samples) {
    // Twelve bytes go before the samples, so the block's length is 12 plus the sample bytes.
    std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(rate & 0xFF),
                                      static_cast<std::uint8_t>((rate >> 8) & 0xFF),
                                      static_cast<std::uint8_t>((rate >> 16) & 0xFF),
                                      static_cast<std::uint8_t>(rate >> 24),
                                      bits,
                                      channels,
                                      lo(codec),
                                      hi(codec),
                                      0,
                                      0,
                                      0,
                                      0};
    body.insert(body.end(), samples.begin(), samples.end());
    return block(9, body);
  }
  Blocks& terminator() {
    // A lone zero byte. block(0, {}) would not do, as it adds three length bytes.
    bytes.push_back(0);
    return *this;
  }
  Blocks& raw(const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }

  // Copy this out of a chain that starts from a temporary: a reference to it dangles once the
  // statement ends.
  std::vector<std::uint8_t> bytes;

 private:
  static std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
  static std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
};

}  // namespace pcmtest
