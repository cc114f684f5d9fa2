#include "sound/resampling/stretch_mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sound {

namespace {

// The filter's reach to either side, in frames of the slower of its two rates: past it the
// response of one frame is below -100 dB.
constexpr double ringSourceFrames = 96;
// The longest ring, in output frames, so that very slow sources cost bounded work.
constexpr double maxRingOutputFrames = 4096;
// Voices that sound at once: a burst of tiny stretches at changing rates makes many, each
// ringing out for a while (a resampler holds a few hundred kilobytes). More than this, and the
// oldest is cut short.
constexpr std::size_t maxVoices = 32;
// Off-line, where nothing is to be cut short: enough for the rings of one-frame stretches at
// rates an octave apart, still bounded in memory.
constexpr std::size_t maxVoicesOffline = 256;

// Markers read ahead of their sound and held.
constexpr std::size_t maxHeldMarkers = 1024;

constexpr float zeros[2 * 256] = {};
constexpr std::size_t zeroFrames = 256;

// Rounds half away from zero, as lround does, without a call per sample. A float times 32768 is
// exact, and so is what is left of it after its whole part, so that part says which way to
// round. Beyond full scale it clips (infinities too); NaN gives the lowest value, as lround's
// out-of-range result clamped did. Written without branches, in floats, so that the loops over a
// window become vector code; for every float it gives what lround gives for the double product.
std::int16_t toSample(float x) {
  float y = x * 32768.0f;
  y = y > -32768.0f ? y : -32768.0f;
  y = y < 32767.0f ? y : 32767.0f;
  const auto whole = static_cast<std::int32_t>(y);
  const float part = y - static_cast<float>(whole);
  return static_cast<std::int16_t>(whole + (part >= 0.5f) - (part <= -0.5f));
}

void toSamples(const float* from, std::size_t count, std::int16_t* to) {
  for (std::size_t i = 0; i < count; ++i) to[i] = toSample(from[i]);
}

// Whether a mix sample, with no gain, rounds past full scale (or is no number at all).
bool clips(float m) {
  const float y = m * 32768.0f;
  return !(y > -32768.5f && y < 32767.5f);
}

// Whether any of the samples is at full scale, as every sample that clipped (or was no number)
// has become: only then need the mix be counted sample by sample.
bool reachesFullScale(const std::int16_t* samples, std::size_t count) {
  int reached = 0;
  for (std::size_t i = 0; i < count; ++i) reached |= (samples[i] == 32767) | (samples[i] == -32768);
  return reached != 0;
}

std::uint64_t clippedOf(const float* mix, std::size_t count) {
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) clipped += static_cast<std::uint64_t>(clips(mix[i]));
  return clipped;
}

// The largest magnitude, NaNs left out, in eight lanes that do not wait on each other.
float peakOf(const float* mix, std::size_t count) {
  constexpr std::size_t lanes = 8;
  float lane[lanes] = {};
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    for (std::size_t k = 0; k < lanes; ++k) {
      const float m = std::fabs(mix[i + k]);
      lane[k] = m > lane[k] ? m : lane[k];
    }
  }
  for (; i < count; ++i) {
    const float m = std::fabs(mix[i]);
    lane[0] = m > lane[0] ? m : lane[0];
  }
  float peak = 0;
  for (const float m : lane) peak = m > peak ? m : peak;
  return peak;
}

}  // namespace

std::int16_t mixSample(float x) { return toSample(x); }

StretchMixer::StretchMixer(int outputRateHz, CallBudget budget)
    : outputRateHz_(outputRateHz),
      budget_(budget),
      input_(windowFrames * 2),
      ahead_(static_cast<std::size_t>(aheadFrames) * outputChannels),
      mix_(windowFrames * outputChannels),
      scratch_(windowFrames * 2) {}

StretchMixer::Fetch StretchMixer::fetch(BlockPlayer& player) {
  if (sourceEnded_) return Fetch::Ended;
  const bool live = budget_ == CallBudget::Live;
  if (live && player.blocksWalked() - blocksAtCallStart_ >= maxBlocksPerCall) return Fetch::NotNow;
  Stretch stretch;
  std::size_t frames = player.read(chunk_, windowFrames, stretch);
  // Off-line, a long run of blocks without sound is walked to its end.
  while (!live && frames == 0 && !player.ended()) frames = player.read(chunk_, windowFrames, stretch);
  if (frames == 0) {
    sourceEnded_ = player.ended();
    return sourceEnded_ ? Fetch::Ended : Fetch::NotNow;
  }
  inputFormat_ = Format{std::min(stretch.rateHz, maxSourceRateHz), stretch.channels};
  const std::size_t samples = frames * static_cast<std::size_t>(stretch.channels);
  for (std::size_t i = 0; i < samples; ++i) input_[i] = static_cast<float>(chunk_[i] / 32768.0);
  inputCount_ = frames;
  inputNext_ = 0;
  inputStart_ = exactEnd_;
  exactEnd_ += static_cast<double>(frames) * outputRateHz_ / inputFormat_.rateHz;
  return Fetch::Got;
}

std::size_t StretchMixer::ringFrames(const Format& format) const {
  const double perOutputFrame = format.rateHz / outputRateHz_;
  const double ring = std::min(ringSourceFrames * std::max(1.0, perOutputFrame),
                               std::floor(maxRingOutputFrames * perOutputFrame));
  return static_cast<std::size_t>(std::max(0.0, ring));
}

void StretchMixer::startVoice() {
  if (voices_.size() >= (budget_ == CallBudget::Live ? maxVoices : maxVoicesOffline)) voices_.erase(voices_.begin());
  Voice voice{ResampleStep(inputFormat_.rateHz, outputRateHz_, inputFormat_.channels), inputFormat_};
  // Nothing sounds before the first voice: it needs no ring in, and starts on a frame.
  const bool first = !started_;
  if (first) {
    firstHalfPeriod_ = outputRateHz_ / inputFormat_.rateHz / 2;
    started_ = true;
  }
  voice.leadZeros = first || !voice.step.ok() ? 0 : leadZerosFor(inputFormat_);
  voice.nextFrame = voiceStart(voice.leadZeros);
  voices_.push_back(std::move(voice));
  ++changesThisCall_;
}

// Where the waiting input's first frame falls, in output frames. A frame sounds over its
// period, so a change of rate lies half a period after the last frame of the old rate and
// half a period before the first of the new: there both filters cross half way. The whole
// sound lies half a period of the first rate early, so that a sound at one rate starts on
// its first frame.
double StretchMixer::firstFrameAt() const {
  const double period = outputRateHz_ / inputFormat_.rateHz;
  return inputStart_ + period / 2 - (started_ ? firstHalfPeriod_ : period / 2);
}

// Where a voice for the waiting input, given `leadZeros` first, starts.
std::int64_t StretchMixer::voiceStart(std::size_t leadZeros) const {
  const double period = outputRateHz_ / inputFormat_.rateHz;
  return std::llround(firstFrameAt() - static_cast<double>(leadZeros) * period);
}

// Zeros enough for the filter to ring in, and of those counts the one that puts the first
// frame nearest to its exact place, since a voice starts on an output frame.
std::size_t StretchMixer::leadZerosFor(const Format& format) const {
  const double period = outputRateHz_ / format.rateHz;
  const std::size_t ring = ringFrames(format);
  std::size_t best = ring;
  double bestMiss = 1;
  for (std::size_t lead = ring; lead < ring + 64 && static_cast<double>(lead - ring) * period <= 64; ++lead) {
    const double start = firstFrameAt() - static_cast<double>(lead) * period;
    const double miss = std::fabs(start - std::round(start));
    if (miss < bestMiss) {
      best = lead;
      bestMiss = miss;
    }
  }
  return best;
}

std::int64_t StretchMixer::nextVoiceStart() const {
  return voiceStart(started_ ? leadZerosFor(inputFormat_) : 0);
}

void StretchMixer::finishVoice(Voice& voice, bool ringOut) {
  voice.finishing = true;
  voice.tailZeros = ringOut ? ringFrames(voice.format) : 0;
}

// Works out all that a finishing voice has still to give into the frames to come, when it
// fits there, and ends the voice: a burst of short stretches at changing rates then keeps
// few resamplers at once.
void StretchMixer::drainAhead(Voice& voice) {
  const double period = outputRateHz_ / voice.format.rateHz;
  const double left = voice.step.delayFrames() + static_cast<double>(voice.tailZeros) * period + 2;
  if (voice.nextFrame < position_ || voice.nextFrame + left >= position_ + aheadFrames) return;
  const auto channels = static_cast<std::size_t>(voice.format.channels);
  while (!voice.done) {
    std::size_t used = 0;
    std::size_t got = 0;
    if (voice.tailZeros > 0) {
      got = voice.step.process(zeros, std::min(voice.tailZeros, zeroFrames), used, scratch_.data(),
                               windowFrames);
      voice.tailZeros -= used;
      voice.done = used == 0 && got == 0;
    } else {
      got = voice.step.drain(scratch_.data(), windowFrames);
      voice.done = got == 0;
    }
    const std::int64_t room = position_ + aheadFrames - voice.nextFrame;
    for (std::size_t k = 0; k < got && static_cast<std::int64_t>(k) < room; ++k) {
      float* to = aheadFrame(voice.nextFrame + static_cast<std::int64_t>(k));
      to[0] += scratch_[k * channels];
      to[1] += scratch_[k * channels + channels - 1];
    }
    voice.nextFrame += static_cast<std::int64_t>(got);
  }
}

void StretchMixer::addToMix(const Voice& voice, const float* frames, std::size_t count, std::int64_t from) {
  // Frames that rang in before what has already sounded are left out.
  const std::int64_t offset = voice.nextFrame - from;
  const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(-offset, 0, static_cast<std::int64_t>(count)));
  float* to = mix_.data() + (offset + static_cast<std::int64_t>(first)) * outputChannels;
  if (voice.format.channels == 2) {
    for (std::size_t k = first; k < count; ++k, to += outputChannels) {
      to[0] += frames[2 * k];
      to[1] += frames[2 * k + 1];
    }
  } else {
    for (std::size_t k = first; k < count; ++k, to += outputChannels) {
      to[0] += frames[k];
      to[1] += frames[k];
    }
  }
}

StretchMixer::Progress StretchMixer::run(Voice& voice, std::int64_t from, std::int64_t until, BlockPlayer& player) {
  while (!voice.done && voice.nextFrame < until) {
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(until - voice.nextFrame, windowFrames));
    std::size_t used = 0;
    std::size_t got = 0;
    bool stuck = false;
    if (voice.leadZeros > 0) {
      got = voice.step.process(zeros, std::min(voice.leadZeros, zeroFrames), used, scratch_.data(), room);
      voice.leadZeros -= used;
      stuck = used == 0 && got == 0;
    } else if (!voice.finishing) {
      if (needsInput()) {
        switch (fetch(player)) {
          case Fetch::NotNow: return Progress::Stalled;
          case Fetch::Ended:
            finishVoice(voice, false);
            endFrame_ = static_cast<std::int64_t>(std::llround(exactEnd_));
            continue;
          case Fetch::Got: break;
        }
      }
      if (inputFormat_ != voice.format) return Progress::Change;
      if (!voice.step.ok()) {  // rates the library did not take: the stretch passes in silence
        inputNext_ = inputCount_;
        voice.nextFrame = std::max<std::int64_t>(voice.nextFrame, std::llround(exactEnd_));
        continue;
      }
      const std::size_t channels = static_cast<std::size_t>(voice.format.channels);
      got = voice.step.process(input_.data() + inputNext_ * channels, inputCount_ - inputNext_, used,
                               scratch_.data(), room);
      inputNext_ += used;
      stuck = used == 0 && got == 0;
    } else if (!voice.step.ok()) {
      voice.done = true;
    } else if (voice.tailZeros > 0) {
      got = voice.step.process(zeros, std::min(voice.tailZeros, zeroFrames), used, scratch_.data(), room);
      voice.tailZeros -= used;
      stuck = used == 0 && got == 0;
    } else {
      got = voice.step.drain(scratch_.data(), room);
      voice.done = got == 0;
    }
    if (stuck) voice.done = true;  // the library refused: nothing more can come of it
    addToMix(voice, scratch_.data(), got, from);
    voice.nextFrame += static_cast<std::int64_t>(got);
  }
  return Progress::Reached;
}

// Calls `use(frames of the ring, first output frame, count)` for the output frames from `from`
// up to `until` (at most aheadFrames), in the ring's contiguous runs: at most two.
template <typename Use>
void StretchMixer::forAheadRuns(std::int64_t from, std::int64_t until, Use use) {
  while (from < until) {
    float* ahead = aheadFrame(from);
    const auto slot = static_cast<std::int64_t>((ahead - ahead_.data()) / outputChannels);
    const std::int64_t run = std::min(until - from, aheadFrames - slot);
    use(ahead, from, static_cast<std::size_t>(run));
    from += run;
  }
}

// Mixes the output frames from `from` up to `until` (at most windowFrames); returns where the
// mix ends, earlier when the source stalled or ended.
std::int64_t StretchMixer::renderWindow(BlockPlayer& player, std::int64_t from, std::int64_t until,
                                     bool& stalled) {
  forAheadRuns(from, until, [&](float* ahead, std::int64_t at, std::size_t frames) {
    std::copy_n(ahead, frames * outputChannels, &mix_[static_cast<std::size_t>(at - from) * outputChannels]);
  });
  std::int64_t reach = until;
  // The voice that takes input first: it may end, change into a new voice, or wait for blocks.
  while (!sourceEnded_) {
    if (voices_.empty() || voices_.back().finishing) {
      if (!needsInput() || fetch(player) == Fetch::Got) {
        if (budget_ == CallBudget::Live && changesThisCall_ >= maxChangesPerCall) {
          // The new voice waits for the next call; all that comes before it rings in is here.
          stalled = true;
          reach = std::clamp(nextVoiceStart(), from, until);
          break;
        }
        startVoice();
        continue;
      }
      if (sourceEnded_) {
        endFrame_ = static_cast<std::int64_t>(std::llround(exactEnd_));
        break;
      }
      stalled = true;
      reach = from;
      break;
    }
    const Progress progress = run(voices_.back(), from, until, player);
    if (progress == Progress::Reached) break;
    if (progress == Progress::Stalled) {
      stalled = true;
      reach = std::clamp(voices_.back().nextFrame, from, until);
      break;
    }
    finishVoice(voices_.back(), true);  // a change of format: ring out, then the new one
  }
  if (sourceEnded_) reach = std::clamp(endFrame_, from, reach);
  for (Voice& voice : voices_) run(voice, from, reach, player);
  forAheadRuns(from, reach, [](float* ahead, std::int64_t, std::size_t frames) {
    std::fill_n(ahead, frames * outputChannels, 0.0f);
  });
  position_ = reach;
  for (Voice& voice : voices_) {
    if (voice.finishing && !voice.done && voice.step.ok()) drainAhead(voice);
  }
  std::erase_if(voices_,
                [&](const Voice& v) { return v.done || (sourceEnded_ && v.nextFrame >= endFrame_); });
  return reach;
}

// Moves everything still to sound `frames` later: the silence of a stalled call comes between.
void StretchMixer::slideTimeline(std::int64_t frames) {
  for (Voice& voice : voices_) voice.nextFrame += frames;
  for (std::size_t k = markersHandedOn_; k < markers_.size(); ++k)
    markers_[k].at += static_cast<double>(frames);
  aheadShift_ += frames;
  inputStart_ += static_cast<double>(frames);
  exactEnd_ += static_cast<double>(frames);
  if (sourceEnded_) endFrame_ += frames;
}

void StretchMixer::takeMarker(std::uint16_t value) {
  if (markers_.size() - markersHandedOn_ >= maxHeldMarkers) {
    if (*handOn_) (*handOn_)(markers_[markersHandedOn_].value);
    ++markersHandedOn_;
  }
  markers_.push_back({value, exactEnd_});
}

// Hands on the markers whose place has sounded (all of them at the end), in order.
void StretchMixer::handOnMarkers(bool all) {
  while (markersHandedOn_ < markers_.size() &&
         (all || markers_[markersHandedOn_].at <= static_cast<double>(position_))) {
    if (*handOn_) (*handOn_)(markers_[markersHandedOn_].value);
    ++markersHandedOn_;
  }
  if (markersHandedOn_ == markers_.size()) {
    markers_.clear();
    markersHandedOn_ = 0;
  } else if (markersHandedOn_ >= maxHeldMarkers) {
    markers_.erase(markers_.begin(), markers_.begin() + static_cast<std::ptrdiff_t>(markersHandedOn_));
    markersHandedOn_ = 0;
  }
}

// Turns the window's mix into samples with the gain, and counts what clips.
void StretchMixer::measureWindow(std::size_t count, std::int16_t* to) {
  const float* mix = mix_.data();
  if (peakMeasured_) peak_ = std::max(peak_, static_cast<double>(peakOf(mix, count)));
  if (gain_ == 1.0) {
    // No gain: the samples are the unmeasured ones, and a window that clips is rare.
    toSamples(mix, count, to);
    if (reachesFullScale(to, count)) clipped_ += clippedOf(mix, count);
    return;
  }
  // The scale back by a power of two is a product, exact as the quotient is.
  for (std::size_t i = 0; i < count; ++i) {
    const double y = static_cast<double>(mix[i]) * gain_ * 32768.0;
    // Beyond what rounds to a sample, or no number at all: the sample clips.
    clipped_ += static_cast<std::uint64_t>(!(y > -32768.5 && y < 32767.5));
    to[i] = toSample(static_cast<float>(y * (1.0 / 32768.0)));
  }
}

bool StretchMixer::render(BlockPlayer& player, std::int16_t* out, std::size_t frames) {
  BlockPlayer::MarkerHandler handOn =
      player.exchangeMarkerHandler([this](std::uint16_t value) { takeMarker(value); });
  handOn_ = &handOn;
  blocksAtCallStart_ = player.blocksWalked();
  changesThisCall_ = 0;
  std::size_t done = 0;
  while (done < frames && !drained_) {
    if (sourceEnded_ && position_ >= endFrame_) {
      drained_ = true;
      voices_.clear();
      break;
    }
    const std::size_t want = std::min(frames - done, windowFrames);
    bool stalled = false;
    const std::int64_t from = position_;
    const std::int64_t reach = renderWindow(player, from, from + static_cast<std::int64_t>(want), stalled);
    const auto got = static_cast<std::size_t>(reach - from);
    std::int16_t* to = out + done * outputChannels;
    if (measured_) {
      measureWindow(got * outputChannels, to);
    } else {
      toSamples(mix_.data(), got * outputChannels, to);
    }
    done += got;
    handOnMarkers(false);
    if (stalled) {
      const auto rest = static_cast<std::int64_t>(frames - done);
      slideTimeline(rest);
      position_ += rest;
      break;
    }
  }
  handOnMarkers(drained_);
  std::fill(out + done * outputChannels, out + frames * outputChannels, std::int16_t{0});
  player.exchangeMarkerHandler(std::move(handOn));
  handOn_ = nullptr;
  return !drained_;
}

}  // namespace sound
