// Encoders for the card's ADPCM packs. The searching encoder looks over the decoder's states
// (accumulator and step) for the codes whose decode lies nearest the input in squared error;
// the greedy one takes, sample by sample, the code whose next value lies nearest.
//
// Either way the result carries what the card's decoder gives for it, so a caller can check the
// data against the block player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sound/adpcm.h"

namespace voxmake {

struct AdpcmEncoding {
  std::uint8_t reference = 0x80;    // the block's first data byte: the accumulator's start
  std::vector<std::uint8_t> bytes;  // the code bytes after it
  // What the decoder gives for `bytes`, one sample per code: the input's count, rounded up to
  // whole bytes.
  std::vector<std::uint8_t> decoded;
};

struct AdpcmOptions {
  bool greedy = false;
  // Decoder states the search keeps after each sample, the best by squared error so far. More
  // is nearer the best encoding the decoder allows, and slower.
  int beamWidth = 48;
};

// Encodes `count` unsigned 8-bit samples as `kind`, by search or greedily. The reference byte is
// chosen with the codes. A count that does not fill the last byte is padded with codes that
// hold the last sample.
AdpcmEncoding encodeAdpcm(sound::AdpcmKind kind, const std::uint8_t* samples, std::size_t count,
                          const AdpcmOptions& options);

inline AdpcmEncoding encodeAdpcm(sound::AdpcmKind kind, const std::uint8_t* samples, std::size_t count,
                                 bool greedy = false) {
  AdpcmOptions options;
  options.greedy = greedy;
  return encodeAdpcm(kind, samples, count, options);
}

// The same encoding a piece at a time, for a sound too long to hold: the samples go in as
// they come, the code bytes come out as the search settles them (a window behind), and
// finish() settles the rest, padded as encodeAdpcm pads. The bytes are those encodeAdpcm gives
// for all the samples at once.
class AdpcmStream {
 public:
  using ByteOut = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

  AdpcmStream(sound::AdpcmKind kind, const AdpcmOptions& options);
  ~AdpcmStream();
  AdpcmStream(const AdpcmStream&) = delete;
  AdpcmStream& operator=(const AdpcmStream&) = delete;

  void push(const std::uint8_t* samples, std::size_t count, const ByteOut& out);
  void finish(const ByteOut& out);
  // The block's reference byte: known once the first bytes have come out.
  std::uint8_t reference() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace voxmake
