#include "voxmake/adpcm_encoder.h"

#include <cstdlib>

namespace voxmake {

namespace {

int magnitudeBits(pcmaudio::AdpcmKind kind) {
  switch (kind) {
    case pcmaudio::AdpcmKind::FourBit: return 3;
    case pcmaudio::AdpcmKind::TwoPointSixBit: return 2;
    case pcmaudio::AdpcmKind::TwoBit: return 1;
  }
  return 3;
}

// Codes in the order a byte holds them; the 2.6-bit pack's third code has no low bit.
unsigned packByte(pcmaudio::AdpcmKind kind, const unsigned* codes) {
  switch (kind) {
    case pcmaudio::AdpcmKind::FourBit: return codes[0] << 4 | codes[1];
    case pcmaudio::AdpcmKind::TwoPointSixBit: return codes[0] << 5 | codes[1] << 2 | codes[2] >> 1;
    case pcmaudio::AdpcmKind::TwoBit: return codes[0] << 6 | codes[1] << 4 | codes[2] << 2 | codes[3];
  }
  return 0;
}

// The codes a byte's position can hold: the 2.6-bit pack's last one has an even magnitude.
bool codeFits(pcmaudio::AdpcmKind kind, int position, unsigned code) {
  return !(kind == pcmaudio::AdpcmKind::TwoPointSixBit && position == 2 && (code & 1) != 0);
}

AdpcmEncoding encodeGreedy(pcmaudio::AdpcmKind kind, const std::uint8_t* samples, std::size_t count) {
  AdpcmEncoding result;
  result.reference = count > 0 ? samples[0] : 0x80;
  pcmaudio::AdpcmDecoder decoder(kind);
  decoder.reset(result.reference);
  const int perByte = pcmaudio::adpcmCodesPerByte(kind);
  const unsigned codeCount = 2u << magnitudeBits(kind);
  unsigned codes[4] = {};
  for (std::size_t i = 0; i < count || i % perByte != 0; ++i) {
    const int position = static_cast<int>(i % perByte);
    // Past the input's end, the byte is filled towards its last sample.
    const int target = i < count ? samples[i] : samples[count - 1];
    unsigned best = 0;
    int bestError = 1 << 30;
    for (unsigned code = 0; code < codeCount; ++code) {
      if (!codeFits(kind, position, code)) continue;
      pcmaudio::AdpcmDecoder trial = decoder;
      const int error = std::abs(trial.decode(code) - target);
      if (error < bestError) {
        bestError = error;
        best = code;
      }
    }
    result.decoded.push_back(decoder.decode(best));
    codes[position] = best;
    if (position == perByte - 1) result.bytes.push_back(static_cast<std::uint8_t>(packByte(kind, codes)));
  }
  return result;
}

}  // namespace

AdpcmEncoding encodeAdpcm(pcmaudio::AdpcmKind kind, const std::uint8_t* samples, std::size_t count,
                          bool greedy) {
  // The search is still to come; until then both ways are the greedy one.
  (void)greedy;
  return encodeGreedy(kind, samples, count);
}

}  // namespace voxmake
