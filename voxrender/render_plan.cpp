#include "voxrender/render_plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

#include "sound/resampling/stretch_mixer.h"
#include "sound/stretch_time.h"

namespace voxrender {

namespace {

using sound::TimelinePosition;

// Read sizes of the walk: a whole stretch at once.
constexpr std::size_t wholeStretch = std::size_t{1} << 40;
// A render whose loops walk more blocks than this without end is refused: markers or empty
// blocks looped 65536 times over a large file would take hours and give nothing to hear.
constexpr std::uint64_t maxBlocksWalked = 1'000'000'000;
// Once a render is known to be too long, the walk goes on this long to tell its length.
constexpr auto lengthWalkBudget = std::chrono::seconds(1);

// Where a place on the source's time line lands in the output. One rate: the sound frame for
// frame, the silence by its time. Resampled: all of it by its time.
class OutputMap {
 public:
  OutputMap(bool resample, double outputRateHz, double timeBaseHz)
      : resample_(resample), outputRateHz_(outputRateHz), timeBaseHz_(timeBaseHz) {}
  std::uint64_t frame(const TimelinePosition& p) const {
    if (resample_) return static_cast<std::uint64_t>(std::llround(p.seconds() * outputRateHz_));
    return p.soundFrames + SilenceClock::framesOf(p.silence.seconds(), timeBaseHz_);
  }

 private:
  bool resample_;
  double outputRateHz_;
  double timeBaseHz_;
};

struct RawMarker {
  std::uint16_t value;
  TimelinePosition at;
};
struct RawLoop {
  LoopSpan span;
  TimelinePosition start, end;
};

}  // namespace

std::vector<LoopSpan> samplerLoops(const RenderPlan& plan) {
  std::vector<LoopSpan> loops;
  for (const auto& loop : plan.loops) {
    if ((loop.endless || plan.loopsKept) && loop.closed && loop.end > loop.start) {
      loops.push_back(loop);
    }
  }
  return loops;
}

namespace {

// The time of the file with each loop, counted or endless, played once.
double onceSeconds(const std::uint8_t* blocks, std::size_t size) {
  sound::BlockPlayer player(blocks, size, {});
  limitLoops(player, 1, true);
  TimelinePosition now;
  while (!player.ended() && player.blocksWalked() <= maxBlocksWalked) {
    sound::Stretch stretch;
    const std::size_t frames = player.skip(wholeStretch, stretch);
    if (frames == 0) continue;
    const double rateHz = sound::playedRateHz(stretch);
    if (stretch.silence) {
      now.silence.add(frames, rateHz);
    } else {
      now.soundSeconds += static_cast<double>(frames) / rateHz;
    }
  }
  return now.seconds();
}

}  // namespace

RenderPlan planRender(const std::uint8_t* blocks, std::size_t size, const PlanOptions& options) {
  RenderPlan plan;
  // The file played once is walked only for a render longer than maxSeconds, which is rare.
  plan.limitSeconds = options.maxSeconds;
  bool onceKnown = false;
  TimelinePosition now;
  std::vector<RawMarker> markers;
  std::vector<RawLoop> loops;
  sound::BlockPlayer player(blocks, size, [&](std::uint16_t value) {
    if (markers.size() < maxCuePoints) {
      markers.push_back({value, now});
    } else {
      ++plan.markersDropped;
    }
  });
  plan.loopsKept = options.keepLoops;
  limitLoops(player, options.endlessPasses, options.keepLoops, [&](const sound::LoopEvent& e) {
    using Kind = sound::LoopEvent::Kind;
    if (e.kind == Kind::Begin) {
      if (loops.size() < maxCuePoints)
        loops.push_back({LoopSpan{e.endless, e.count, 1, 0, 0, false}, now, now});
      return;
    }
    if (loops.empty()) return;
    RawLoop& loop = loops.back();
    loop.end = now;
    if (e.kind == Kind::NextPass) ++loop.span.passes;
    if (e.kind == Kind::End) loop.span.closed = true;
  });

  std::set<int> soundRates;
  double highestSoundRate = 0;  // exact, of the highest rounded rate
  double highestSilenceRate = 0;
  std::chrono::steady_clock::time_point tooLongSince;
  while (!player.ended()) {
    sound::Stretch stretch;
    const std::size_t frames = player.skip(wholeStretch, stretch);
    if (frames == 0) {
      if (player.blocksWalked() > maxBlocksWalked) {
        plan.walkTooLong = true;
        return plan;
      }
      continue;
    }
    const double rateHz = sound::playedRateHz(stretch);
    if (stretch.silence) {
      now.silence.add(frames, rateHz);
      highestSilenceRate = std::max(highestSilenceRate, rateHz);
    } else {
      now.soundFrames += frames;
      now.soundSeconds += static_cast<double>(frames) / rateHz;
      const int rounded = static_cast<int>(std::lround(rateHz));
      if (soundRates.empty() || rounded > *soundRates.rbegin()) highestSoundRate = rateHz;
      soundRates.insert(rounded);
      if (stretch.channels == 2) plan.channels = 2;
    }
    if (!plan.tooLong && !onceKnown && now.seconds() > plan.limitSeconds) {
      plan.onceSeconds = onceSeconds(blocks, size);
      plan.limitSeconds = std::max(options.maxSeconds, options.maxExpansion * plan.onceSeconds);
      onceKnown = true;
    }
    if (!plan.tooLong && now.seconds() > plan.limitSeconds) {
      plan.tooLong = true;
      tooLongSince = std::chrono::steady_clock::now();
    }
    if (plan.tooLong && std::chrono::steady_clock::now() - tooLongSince > lengthWalkBudget) {
      plan.lengthKnown = false;
      break;
    }
    if (!plan.tooLong && player.blocksWalked() > maxBlocksWalked) {
      plan.walkTooLong = true;
      return plan;
    }
  }
  // A loop that the data ended inside ends where the data does.
  if (!loops.empty() && !loops.back().span.closed) loops.back().end = now;

  plan.soundRatesHz.assign(soundRates.begin(), soundRates.end());
  plan.seconds = now.seconds();
  if (options.rateHz > 0) {
    plan.outputRateHz = options.rateHz;
  } else if (!soundRates.empty()) {
    plan.outputRateHz = *soundRates.rbegin();
  } else if (highestSilenceRate > 0) {
    plan.outputRateHz = static_cast<int>(std::lround(highestSilenceRate));
  } else {
    plan.outputRateHz = 8000;  // nothing to hear: an empty file at a common rate
  }
  plan.outputRateHz = std::clamp(plan.outputRateHz, minOutputRateHz, maxOutputRateHz);
  plan.resample =
      soundRates.size() > 1 || (soundRates.size() == 1 && *soundRates.begin() != plan.outputRateHz);
  if (!soundRates.empty()) {
    plan.timeBaseHz = highestSoundRate;
  } else {
    plan.timeBaseHz = options.rateHz > 0 || highestSilenceRate == 0 ? plan.outputRateHz : highestSilenceRate;
  }
  const OutputMap map(plan.resample, plan.outputRateHz, plan.timeBaseHz);
  plan.frames = map.frame(now);
  for (const auto& m : markers) plan.markers.push_back({m.value, map.frame(m.at)});
  for (auto& l : loops) {
    l.span.start = map.frame(l.start);
    l.span.end = map.frame(l.end);
    plan.loops.push_back(l.span);
  }
  return plan;
}

}  // namespace voxrender
