// A WAV file written in order, for an output that cannot be sought back into (a pipe): the
// render's length is known from its plan, so the header gives the sizes first, and the chunks
// of markers and loops follow the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxrender {

// The RIFF header, the 16-bit PCM `fmt ` chunk and the `data` chunk's head for `frames` frames,
// with `trailingBytes` of chunks to follow the samples. The sizes must fit in 32 bits.
std::vector<std::uint8_t> wavStreamHeader(int rateHz, int channels, std::uint64_t frames, std::size_t trailingBytes);

// Interleaved samples as the little-endian bytes of a 16-bit PCM `data` chunk.
void appendLittleEndian(const std::int16_t* samples, std::size_t count, std::vector<std::uint8_t>& bytes);

}  // namespace voxrender
