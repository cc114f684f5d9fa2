// The voice card's ADPCM: 4-bit, 2.6-bit and 2-bit codes that move an 8-bit accumulator by a
// delta that grows and shrinks with a step.
//
//   pack  codes per byte (from the top bits)        m bits  step max  step up when
//   1     bits 7-4, 3-0                              3       3         m >= 5
//   2     bits 7-5, 4-2, then (b & 3) << 1           2       4         m == 3
//   3     bits 7-6, 5-4, 3-2, 1-0                    1       5         m == 1
//
// Each code is a sign bit (its top bit; set subtracts) and a magnitude m. The delta is m at
// step 0 and (2m + 1) << (step - 1) above it, except the 2.6-bit step 4, which is (2m + 1) * 5.
// After each sample the step goes up by one when m reaches the limit (and the step is below
// its maximum) and down by one when m is 0 (and the step is above 0).
#pragma once

#include <cstdint>

namespace sound {

// Each kind is the pack byte of its voice blocks (common/voice_format.h).
enum class AdpcmKind : std::uint8_t { FourBit = 1, TwoPointSixBit = 2, TwoBit = 3 };

// Number of codes, hence samples, that one byte holds.
int adpcmCodesPerByte(AdpcmKind kind);

class AdpcmDecoder {
 public:
  explicit AdpcmDecoder(AdpcmKind kind = AdpcmKind::FourBit) : kind_(kind) {}

  // The reference byte that opens a NewVoice block: sets the accumulator, step 0.
  void reset(std::uint8_t reference) {
    ref_ = reference;
    step_ = 0;
  }
  // Decodes one byte into adpcmCodesPerByte(kind) unsigned 8-bit samples; returns the count.
  int decodeByte(std::uint8_t byte, std::uint8_t* samples);
  // Decodes one code (sign bit above the magnitude bits) into the next sample.
  std::uint8_t decode(unsigned code);

  AdpcmKind kind() const { return kind_; }
  std::uint8_t reference() const { return ref_; }
  int step() const { return step_; }

 private:
  AdpcmKind kind_;
  std::uint8_t ref_ = 0x80;
  int step_ = 0;
};

}  // namespace sound
