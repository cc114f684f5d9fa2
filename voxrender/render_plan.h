// What a render will write, found before anything is written: a walk of the blocks through
// the block player itself (skipping, not decoding), with its loops limited as the render
// limits them. It gives the output's rate, channels and length, and where the markers and the
// loops fall in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sound/block_player.h"
#include "voxrender/loop_limits.h"
#include "voxrender/metadata_limits.h"
#include "voxrender/silence_clock.h"

namespace voxrender {

// The rates an output may have, asked for by -r or taken from the file: a sound below the
// lowest (a type 9 head may claim 1 Hz) is resampled up to it.
constexpr int minOutputRateHz = 1000;
constexpr int maxOutputRateHz = 1000000;

struct PlanOptions {
  int endlessPasses = 1;  // passes written of an endless loop
  int rateHz = 0;         // the output rate; 0: the file's own
  // A render is refused when its loops make it longer than both maxSeconds and maxExpansion
  // times the file played once (each loop one pass): a long recording is no fault, a short
  // loop repeated for hours is. With maxExpansion 0, maxSeconds alone.
  double maxSeconds = 3600;
  double maxExpansion = 10;
  // Every loop, counted or endless, written once and kept as a sampler loop with its play
  // count (count + 1 passes; endless 0): the passes are the player's to make.
  bool keepLoops = false;
};

struct MarkerPoint {
  std::uint16_t value = 0;
  std::uint64_t frame = 0;  // in the output
};

struct LoopSpan {
  bool endless = false;
  std::uint16_t count = 0;
  std::uint32_t passes = 0;  // written out
  std::uint64_t start = 0;   // output frames, from the first pass's start
  std::uint64_t end = 0;     // to the last pass's end (exclusive)
  bool closed = false;       // reached its RepeatEnd (else the data ended inside it)
};

struct RenderPlan {
  int outputRateHz = 0;
  int channels = 1;
  bool resample = false;  // the sound's rates differ, or differ from the output's
  // Without resampling: the rate of the sound itself, exact, by which a silence at another
  // rate becomes frames of the output (a silence at the sound's rate stays frame for frame).
  double timeBaseHz = 0;
  std::uint64_t frames = 0;
  double seconds = 0;                // of the source's time line
  double onceSeconds = 0;            // the same with every loop played once (found only for a
                                     // render longer than maxSeconds)
  double limitSeconds = 0;           // longer than this is too long
  std::vector<int> soundRatesHz;     // the sound's rates, rounded to the hertz, lowest first
  std::vector<MarkerPoint> markers;  // at most maxCuePoints
  std::uint64_t markersDropped = 0;
  std::vector<LoopSpan> loops;  // at most maxCuePoints
  bool tooLong = false;         // longer than limitSeconds: nothing is to be written
  bool lengthKnown = true;      // false when the walk of a too-long render was cut short
  bool walkTooLong = false;     // the loops walk more blocks than a render may
  bool loopsKept = false;       // each loop written once, to be kept with its play count
};

// The loops that reached their end and hold sound, endless ones (every one when the loops are
// kept): the output's sampler loops.
std::vector<LoopSpan> samplerLoops(const RenderPlan& plan);

RenderPlan planRender(const std::uint8_t* blocks, std::size_t size, const PlanOptions& options);

}  // namespace voxrender
