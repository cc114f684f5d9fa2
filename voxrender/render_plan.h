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

// What most cue points, sampler loops and comment bytes the written files keep. libsndfile
// reads back no more: the cue points and their labels share the 64 KiB it reads of a WAV
// file's chunks, its instrument holds 16 loops, and it drops a comment of 2047 bytes or more.
constexpr std::size_t maxCuePoints = 1400;
constexpr std::size_t maxSamplerLoops = 16;
constexpr std::size_t maxCommentBytes = 2000;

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
  double onceSeconds = 0;            // the same with every loop played once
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

// Ends the loops of `player` as the render writes them: each endless loop after
// `endlessPasses` passes, or every loop after its first when the loops are kept. Every loop
// event then goes on to `also`.
void limitLoops(sound::BlockPlayer& player, const PlanOptions& options,
                std::function<void(const sound::LoopEvent&)> also = {});

// The rate a stretch plays at: its own, or the driver's fastest (1 MHz) when it claims more.
double playedRateHz(const sound::Stretch& stretch);

RenderPlan planRender(const std::uint8_t* blocks, std::size_t size, const PlanOptions& options);

// The time of the silences so far. Frames of one rate in a row are summed as frames, so that
// the time is the same however the stretches were cut into reads.
class SilenceTime {
 public:
  void add(std::uint64_t frames, double rateHz);
  double seconds() const;

 private:
  double before_ = 0;  // of the runs at other rates
  std::uint64_t frames_ = 0;
  double rateHz_ = 0;
};

// Where a one-rate render puts the zeros of a silence stretch: each silence lasts its own
// length at the output rate, rounded on the time line of all silences so far (as the plan
// places the markers).
class SilenceClock {
 public:
  explicit SilenceClock(double outputRateHz) : outputRateHz_(outputRateHz) {}
  // Output frames for `frames` frames of silence at `rateHz`.
  std::uint64_t add(std::uint64_t frames, double rateHz);
  // The output frames of a silence time.
  static std::uint64_t framesOf(double seconds, double outputRateHz);

 private:
  double outputRateHz_;
  SilenceTime time_;
  std::uint64_t written_ = 0;
};

}  // namespace voxrender
