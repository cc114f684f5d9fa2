/*
 * Expands each byte by arithmetic alone, with no table and no state kept between calls.
 */
#include "sound/g711.h"

namespace sound {

std::int16_t expandALaw(std::uint8_t code) {
  const unsigned value = code ^ 0x55u;
  const unsigned segment = (value >> 4) & 0x07u;
  const unsigned step = value & 0x0Fu;
  // From segment 1 on, the segment's base (16 steps of 16, plus the half step) comes first.
  const int magnitude =
      segment == 0 ? static_cast<int>(step * 16 + 8) : static_cast<int>((step * 16 + 264) << (segment - 1));
  return static_cast<std::int16_t>((value & 0x80u) != 0 ? magnitude : -magnitude);
}

std::int16_t expandMuLaw(std::uint8_t code) {
  constexpr int bias = 132;
  const unsigned value = ~code & 0xFFu;
  const unsigned segment = (value >> 4) & 0x07u;
  const unsigned step = value & 0x0Fu;
  // Code 0x00 inverts to 0xFF, segment 7 and step 15: (120 + 132) << 7 is 32256, less the bias
  // 32124, returned negative. Code 0xFF gives 0.
  const int magnitude = static_cast<int>((step * 8 + bias) << segment) - bias;
  return static_cast<std::int16_t>((value & 0x80u) != 0 ? -magnitude : magnitude);
}

}  // namespace sound
