// Turns the block player's stretches (any rate, mono or stereo) into one stereo stream at the
// output's rate, through the tool set's one resampling step (band-limited, see
// resample_step.h). Mono stretches sound on both channels; stereo ones keep their order, left
// first. The output rate is any positive rate: the device's, or a file's when rendering off-line.
//
// Timeline: every source frame sounds for its own period, 1 / its rate; where a stretch ends
// is kept exactly (as a fraction of an output frame), so the time left over at a change of
// rate carries into the next stretch, and each stretch lasts its own length to within a frame.
// A sound at one rate starts on its first frame, as a file resampled whole would; after a
// change the new rate's frames land on output frames to within half a frame.
//
// A run of stretches at one rate and channel count goes through one resampler, as one signal.
// At a change, the old resampler gets zeros after its last frame, so that its filter rings out
// past the change, and the new one starts with zeros before its first frame, so that its
// filter rings in before it; the two overlap and are summed, so the change does not click.
// (Where the two filters' bands differ, the band that only one passes leaves a faint trace of
// the change. A ring in is cut short where the sound before it has already been given: after
// a stretch at the output's own rate, which the library passes straight through.) The end of
// playback is the end of the last frame: what the filter still held is played out first, and
// the result turns false once it has sounded.
//
// Markers go on to the player's marker handler when their place in the output has been given,
// not when the player reads them, which is ahead of the sound by what the filter holds. (Of a
// flood of markers that the sound cannot keep up with, the oldest go on at once.)
//
// One call's work is bounded, since it runs on the device thread with the driver held: a
// source faster than 1 MHz (the fastest a time constant codes) plays at 1 MHz, the rings are
// at most a few thousand output frames long, and once a call has walked maxBlocksPerCall
// blocks or started maxChangesPerCall resamplers the rest of it is silence, the player's
// position and the sound still to come kept. An off-line render has no deadline: with an
// unbounded budget nothing is cut, and every stretch plays however many blocks and changes of
// rate a call meets (and more voices may ring at once: 256, not 32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/block_player.h"
#include "sound/stretch_time.h"
#include "sound/resampling/resample_step.h"
#include "sound/stream_format.h"

namespace sound {

// A value of the mix (1.0: full scale) as a 16-bit sample: times 32768, rounded half away from
// zero, clipped at full scale; NaN gives the lowest value.
std::int16_t mixSample(float x);

class StretchMixer {
 public:
  static constexpr double maxSourceRateHz = fastestPlayedRateHz;
  static constexpr std::uint64_t maxBlocksPerCall = 4096;
  static constexpr int maxChangesPerCall = 16;

  // The work one call may do: the live device's bounds, or none.
  enum class CallBudget { Live, Unbounded };

  explicit StretchMixer(int outputRateHz = sound::outputRateHz, CallBudget budget = CallBudget::Live);

  // For off-line renders: a gain on the mix before it becomes samples, and the samples that
  // clipped at full scale since the start; once asked for, the mix's largest magnitude before
  // the gain (1.0: full scale). Measured only once a gain is set or the peak asked for, so that
  // the live path does no more per sample.
  void setGain(double factor) {
    gain_ = factor;
    measured_ = true;
  }
  void measurePeak() {
    measured_ = true;
    peakMeasured_ = true;
  }
  std::uint64_t clippedSamples() const { return clipped_; }
  double peak() const { return peak_; }

  // Fills `frames` stereo frames (2 * frames samples, left first) from `player`; once the
  // player has ended and its last frame has sounded, the rest is silence and the result is false.
  bool render(BlockPlayer& player, std::int16_t* out, std::size_t frames);

  int outputRateHz() const { return outputRateHz_; }

 private:
  struct Format {
    double rateHz = 0;
    int channels = 1;
    bool operator==(const Format&) const = default;
  };
  // One run of stretches at one format, through its own resampler.
  struct Voice {
    ResampleStep step;
    Format format;
    std::int64_t nextFrame = 0;  // the output frame that its next frame of output lands on
    std::size_t leadZeros = 0;   // still to be given before its first frame
    std::size_t tailZeros = 0;   // still to be given after its last frame
    bool finishing = false;      // no more input: the tail zeros, then what the filter holds
    bool done = false;
  };
  struct Marker {
    std::uint16_t value;
    double at;  // in output frames
  };
  enum class Progress { Reached, Change, Stalled };
  enum class Fetch { Got, Ended, NotNow };

  Fetch fetch(BlockPlayer& player);
  bool needsInput() const { return inputNext_ == inputCount_; }
  Progress run(Voice& voice, std::int64_t from, std::int64_t until, BlockPlayer& player);
  void addToMix(const Voice& voice, const float* frames, std::size_t count, std::int64_t from);
  std::size_t ringFrames(const Format& format) const;
  void startVoice();
  void finishVoice(Voice& voice, bool ringOut);
  std::int64_t renderWindow(BlockPlayer& player, std::int64_t from, std::int64_t until, bool& stalled);
  double firstFrameAt() const;
  std::int64_t voiceStart(std::size_t leadZeros) const;
  std::size_t leadZerosFor(const Format& format) const;
  std::int64_t nextVoiceStart() const;  // where a voice for the waiting input starts ringing in
  void drainAhead(Voice& voice);
  void measureWindow(std::size_t count, std::int16_t* to);
  float* aheadFrame(std::int64_t frame) {
    const auto slot =
        static_cast<std::size_t>((frame - aheadShift_) % aheadFrames + aheadFrames) % aheadFrames;
    return &ahead_[slot * outputChannels];
  }
  template <typename Use>
  void forAheadRuns(std::int64_t from, std::int64_t until, Use use);
  void slideTimeline(std::int64_t frames);
  void takeMarker(std::uint16_t value);
  void handOnMarkers(bool all);

  static constexpr std::size_t windowFrames = 256;
  // Sound already worked out for the frames to come, from voices that finished early.
  static constexpr std::int64_t aheadFrames = 8192;
  int outputRateHz_;
  CallBudget budget_;
  double gain_ = 1.0;
  bool measured_ = false;
  bool peakMeasured_ = false;
  std::uint64_t clipped_ = 0;
  double peak_ = 0;
  std::vector<Voice> voices_;  // the newest last: the one that takes input unless finishing
  // The player's latest stretch, as floats, not yet all given to its voice.
  std::int16_t chunk_[windowFrames * 2] = {};
  std::vector<float> input_;
  std::size_t inputCount_ = 0;
  std::size_t inputNext_ = 0;
  Format inputFormat_;
  double inputStart_ = 0;      // where the chunk's first frame falls, in output frames
  double exactEnd_ = 0;        // where the last frame read ends, in output frames
  std::int64_t position_ = 0;  // the next output frame
  bool started_ = false;
  double firstHalfPeriod_ = 0;
  bool sourceEnded_ = false;
  std::int64_t endFrame_ = 0;  // once the source has ended: the end of its last frame
  bool drained_ = false;
  std::uint64_t blocksAtCallStart_ = 0;
  int changesThisCall_ = 0;
  std::vector<float> ahead_;     // a ring of aheadFrames stereo frames, by output frame
  std::int64_t aheadShift_ = 0;  // how far the frames to come have slid since they were worked out
  std::vector<Marker> markers_;  // read, not yet handed on
  std::size_t markersHandedOn_ = 0;
  const BlockPlayer::MarkerHandler* handOn_ = nullptr;  // the player's own, during a call
  std::vector<float> mix_;
  std::vector<float> scratch_;
};

}  // namespace sound
