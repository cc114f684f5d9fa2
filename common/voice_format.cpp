/*
 * Turns sample rates into one-byte time constants by two rounding rules, and holds and reads the
 * 26-byte voice file header. Parsing validates nothing, so callers compare the magic and call
 * checkMatches themselves.
 */
#include "common/voice_format.h"

#include <algorithm>
#include <cmath>

namespace vox {

// After the 20 magic bytes come three little-endian words: data offset 26, version 010Ah and its
// check word, ~010Ah + 1234h = 1129h. Change version and check together.
const std::array<std::uint8_t, headerSize> headerTemplate = {
    'R', 'e', 's', 'o', 'n', 'a', 'n',  't',  ' ',  'V',  'o',  'i',  'c',
    'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11,
};

std::uint8_t timeConstantOfNearestPeriod(std::uint32_t rateHz) {
  if (rateHz == 0) return 0;
  const std::uint32_t period = (1000000 + rateHz / 2) / rateHz;
  if (period >= 256) return 0;
  // Above 2,000,000 Hz the period rounds to 0, and 256 - 0 would wrap to 0, the slowest rate.
  if (period == 0) return 255;
  return static_cast<std::uint8_t>(256 - period);
}

std::optional<std::uint8_t> timeConstantOfNearestRate(double rateHz) {
  // The negated test also turns away NaN.
  if (!(rateHz >= std::floor(lowestTimeConstantRateHz) && rateHz <= highestTimeConstantRateHz)) return std::nullopt;
  // The rate falls between the time constants below and above 256 - 1,000,000 / rate.
  const double exact = 256 - 1000000.0 / rateHz;
  // At 3906 Hz `exact` is about -0.02, so its floor of -1 needs the clamp.
  const int below = std::clamp(static_cast<int>(std::floor(exact)), 0, 255);
  const int above = std::min(below + 1, 255);
  const double belowError = std::fabs(timeConstantRateHz(static_cast<std::uint8_t>(below)) - rateHz);
  const double aboveError = std::fabs(timeConstantRateHz(static_cast<std::uint8_t>(above)) - rateHz);
  return static_cast<std::uint8_t>(aboveError < belowError ? above : below);
}

VoiceFileHeader VoiceFileHeader::parse(const std::uint8_t* bytes) {
  VoiceFileHeader header;
  std::copy(bytes + headerField::magic, bytes + headerField::magic + header.magic.size(),
            header.magic.begin());
  header.dataOffset = readLe16(bytes + headerField::dataOffset);
  header.version = readLe16(bytes + headerField::version);
  header.check = readLe16(bytes + headerField::check);
  return header;
}

}  // namespace vox
