/*
 * Turns packed ADPCM bytes into unsigned 8-bit samples. decodeByte() cuts a byte into codes from
 * the top bits down and hands each to decode(), whose accumulator and step carry over to the next
 * code, so bytes must come in stream order.
 */
#include "sound/adpcm.h"

#include "common/voice_format.h"

namespace sound {

namespace {

struct Row {
  int magnitudeBits;
  int stepMax;
  unsigned stepUpAt;  // m at or above this raises the step
};

Row rowFor(AdpcmKind kind) {
  switch (kind) {
    case AdpcmKind::FourBit: return {3, 3, 5};
    case AdpcmKind::TwoPointSixBit: return {2, 4, 3};
    case AdpcmKind::TwoBit: return {1, 5, 1};
  }
  return {3, 3, 5};
}

}  // namespace

int adpcmCodesPerByte(AdpcmKind kind) { return vox::samplesPerByte(static_cast<std::uint8_t>(kind)); }

std::uint8_t AdpcmDecoder::decode(unsigned code) {
  const Row row = rowFor(kind_);
  const unsigned magnitudeMask = (1u << row.magnitudeBits) - 1;
  const unsigned m = code & magnitudeMask;
  const bool negative = (code >> row.magnitudeBits) & 1;
  int delta;
  if (step_ == 0) {
    delta = static_cast<int>(m);
  } else if (kind_ == AdpcmKind::TwoPointSixBit && step_ == 4) {
    delta = static_cast<int>(2 * m + 1) * 5;
  } else {
    // In the 4-bit kind at step 3, m = 5 gives 11 << 2 = 44: an accumulator of 128 goes to 172, or
    // to 84 with the sign set.
    delta = static_cast<int>(2 * m + 1) << (step_ - 1);
  }
  int value = ref_ + (negative ? -delta : delta);
  value = value < 0 ? 0 : (value > 255 ? 255 : value);
  ref_ = static_cast<std::uint8_t>(value);
  if (m >= row.stepUpAt && step_ < row.stepMax) {
    ++step_;
  } else if (m == 0 && step_ > 0) {
    --step_;
  }
  return ref_;
}

int AdpcmDecoder::decodeByte(std::uint8_t byte, std::uint8_t* samples) {
  switch (kind_) {
    case AdpcmKind::FourBit:
      samples[0] = decode(byte >> 4);
      samples[1] = decode(byte & 0x0F);
      return 2;
    case AdpcmKind::TwoPointSixBit:
      samples[0] = decode(byte >> 5);
      samples[1] = decode((byte >> 2) & 0x07);
      // The low magnitude bit is missing and reads as 0, so m is 0 or 2 here and this third code
      // cannot raise the step.
      samples[2] = decode((byte & 0x03) << 1);
      return 3;
    case AdpcmKind::TwoBit:
      for (int i = 0; i < 4; ++i) samples[i] = decode((byte >> (6 - 2 * i)) & 0x03);
      return 4;
  }
  return 0;
}

}  // namespace sound
