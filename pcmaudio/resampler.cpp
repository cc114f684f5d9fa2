/*
 * Turns the player's chunks, whose rate may change, into mono samples at the output rate by linear
 * interpolation. render works between two source frames, now_ and next_, with phase_ as the
 * position between them, and fetch supplies these frames from the current chunk. This state
 * outlasts a call, so successive calls continue one stream.
 */
#include "pcmaudio/resampler.h"

#include <algorithm>
#include <cmath>

namespace pcmaudio {

Resampler::Fetch Resampler::fetch(BlockPlayer& player, Frame& frame) {
  if (sourceEnded_) return Fetch::Ended;
  if (chunkNext_ == chunkCount_) {
    // Keeps one call from walking blocks without end when they yield no frames; the next call goes
    // on from here.
    if (player.blocksWalked() - blocksAtCallStart_ >= maxBlocksPerCall) return Fetch::NotNow;
    chunkCount_ = player.read(chunk_, chunkFrames, chunkStretch_);
    chunkNext_ = 0;
    if (chunkCount_ == 0) {
      sourceEnded_ = player.ended();
      return sourceEnded_ ? Fetch::Ended : Fetch::NotNow;
    }
  }
  if (chunkStretch_.channels == 2) {
    frame.value = (chunk_[2 * chunkNext_] + chunk_[2 * chunkNext_ + 1]) / 2.0;
  } else {
    frame.value = chunk_[chunkNext_];
  }
  frame.step = std::min(chunkStretch_.rateHz, maxSourceRateHz) / outputRateHz_;
  ++chunkNext_;
  return Fetch::Got;
}

bool Resampler::render(BlockPlayer& player, std::int16_t* out, std::size_t frames) {
  blocksAtCallStart_ = player.blocksWalked();
  std::size_t i = 0;
  bool triedLookahead = false;  // a player with nothing now is asked once per call
  auto silenceRest = [&] {
    for (; i < frames; ++i) out[i] = 0;
  };
  while (i < frames) {
    if (drained_) break;
    if (!haveNow_) {
      Fetch got = fetch(player, now_);
      if (got == Fetch::NotNow) break;
      if (got == Fetch::Ended) {
        drained_ = true;
        break;
      }
      haveNow_ = true;
      phase_ = 0;
    }
    while (phase_ >= 1.0) {
      if (!haveNext_) {
        Fetch got = fetch(player, next_);
        if (got == Fetch::NotNow) {
          // phase_ stays at 1 or more, so the next call resumes by fetching this frame again.
          silenceRest();
          return true;
        }
        if (got == Fetch::Ended) {
          drained_ = true;
          break;
        }
      }
      // What is left of the phase is time past the end of now_; at a change of rate it is
      // measured again in periods of the frame that follows.
      const double pastEnd = (phase_ - 1.0) / now_.step;
      // With steps 0.4 and then 0.8, phase 1.2 lies 0.5 output periods past the end, which becomes
      // phase 0.4.
      now_ = next_;
      haveNext_ = false;
      phase_ = pastEnd * now_.step;
    }
    if (drained_) break;
    if (!haveNext_ && !triedLookahead) {
      const Fetch got = fetch(player, next_);
      haveNext_ = got == Fetch::Got;
      triedLookahead = got == Fetch::NotNow;
    }
    // Without a next frame the current value is held; otherwise values 0 and 100 at step 0.5 give
    // 0, 50, 100.
    const double target = haveNext_ ? next_.value : now_.value;
    out[i++] = static_cast<std::int16_t>(std::lround(now_.value + (target - now_.value) * phase_));
    phase_ += now_.step;
  }
  silenceRest();
  // A call that returns false may still have written the last samples ahead of the silence.
  return !drained_;
}

}  // namespace pcmaudio
