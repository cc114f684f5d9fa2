// How much metadata the written files keep: what libsndfile reads back of them.
#pragma once

#include <cstddef>

namespace voxrender {

// What most cue points, sampler loops and comment bytes the written files keep. libsndfile
// reads back no more: the cue points and their labels share the 64 KiB it reads of a WAV
// file's chunks, its instrument holds 16 loops, and it drops a comment of 2047 bytes or more.
constexpr std::size_t maxCuePoints = 1400;
constexpr std::size_t maxSamplerLoops = 16;
constexpr std::size_t maxCommentBytes = 2000;

}  // namespace voxrender
