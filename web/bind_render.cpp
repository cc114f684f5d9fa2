// The render for the page's WAV download, as voxrender writes a file whose sound has one rate,
// with voxrender's own loop limits and silence clock: the player's samples as they are, each
// silence its own length at that rate on the time line of all silences so far, endless loops
// written for a given number of passes, markers as cue points and closed endless loops as
// sampler loops. A file whose sound has more than one rate
// says so, and the page hands its stretches to the browser's resampling instead.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "common/voice_format.h"
#include "sound/block_player.h"
#include "voxrender/loop_limits.h"
#include "voxrender/metadata_limits.h"
#include "voxrender/silence_clock.h"

using emscripten::val;

namespace {

// The driver plays nothing faster than this; a block that claims more plays at it.
constexpr double fastestRateHz = 1000000;
// Longer renders are refused, as voxrender refuses them.
constexpr double longestSeconds = 3600;


double playedRate(const sound::Stretch& stretch) { return std::min(stretch.rateHz, fastestRateHz); }

sound::BlockPlayer playerAt(std::uintptr_t address, std::size_t size,
                               sound::BlockPlayer::MarkerHandler onMarker) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(address);
  if (size < vox::headerSize) return sound::BlockPlayer(nullptr, 0, std::move(onMarker));
  const std::size_t first = std::min<std::size_t>(vox::VoiceFileHeader::parse(data).dataOffset, size);
  return sound::BlockPlayer(data + first, size - first, std::move(onMarker));
}

struct Position {
  std::uint64_t soundFrames = 0;
  sound::SilenceTime silence;
  std::uint64_t frameAt(double timeBaseHz) const {
    return soundFrames + voxrender::SilenceClock::framesOf(silence.seconds(), timeBaseHz);
  }
};

// The first walk: rates, channels and length, without decoding.
struct Survey {
  std::set<int> soundRates;
  double timeBaseHz = 0;
  int channels = 1;
  double seconds = 0;
  bool tooLong = false;
};

Survey survey(std::uintptr_t address, std::size_t size, int passes) {
  Survey result;
  auto player = playerAt(address, size, {});
  voxrender::limitLoops(player, passes, false);
  double highestSilence = 0;
  int empty = 0;
  while (!player.ended() && empty < 4096) {
    sound::Stretch stretch;
    const std::size_t frames = player.skip(std::size_t{1} << 30, stretch);
    if (frames == 0) {
      ++empty;
      continue;
    }
    empty = 0;
    const double rate = playedRate(stretch);
    result.seconds += static_cast<double>(frames) / rate;
    if (stretch.silence) {
      highestSilence = std::max(highestSilence, rate);
    } else {
      const int rounded = static_cast<int>(std::lround(rate));
      if (result.soundRates.empty() || rounded > *result.soundRates.rbegin()) result.timeBaseHz = rate;
      result.soundRates.insert(rounded);
      if (stretch.channels == 2) result.channels = 2;
    }
    if (result.seconds > longestSeconds) {
      result.tooLong = true;
      break;
    }
  }
  if (result.soundRates.empty()) result.timeBaseHz = highestSilence > 0 ? highestSilence : 8000;
  return result;
}

template <typename T>
val copied(const std::vector<T>& values) {
  return val(emscripten::typed_memory_view(values.size(), values.data())).call<val>("slice");
}

// { oneRate, tooLong, rateHz, channels, seconds, samples (Int16Array, interleaved),
//   cueFrames, cueValues, loopStarts, loopEnds } ; samples only when oneRate.
val renderAtFileRate(std::uintptr_t address, std::size_t size, int endlessPasses) {
  const int passes = std::max(endlessPasses, 1);
  const Survey facts = survey(address, size, passes);
  val result = val::object();
  const bool oneRate = facts.soundRates.size() <= 1;
  const int rate = facts.soundRates.empty() ? static_cast<int>(std::lround(facts.timeBaseHz))
                                            : *facts.soundRates.begin();
  result.set("oneRate", oneRate);
  result.set("tooLong", facts.tooLong);
  result.set("rateHz", rate);
  result.set("channels", facts.channels);
  result.set("seconds", facts.seconds);
  if (!oneRate || facts.tooLong) return result;

  Position now;
  std::vector<double> cueFrames, cueValues, loopStarts, loopEnds;
  struct OpenLoop {
    bool endless;
    std::uint64_t start;
  };
  std::vector<OpenLoop> open;
  std::size_t loopsSeen = 0;
  auto player = playerAt(address, size, [&](std::uint16_t value) {
    if (cueFrames.size() >= voxrender::maxCuePoints) return;
    cueFrames.push_back(static_cast<double>(now.frameAt(facts.timeBaseHz)));
    cueValues.push_back(value);
  });
  voxrender::limitLoops(player, passes, false, [&](const sound::LoopEvent& e) {
    using Kind = sound::LoopEvent::Kind;
    const std::uint64_t frame = now.frameAt(facts.timeBaseHz);
    if (e.kind == Kind::Begin && loopsSeen++ < voxrender::maxCuePoints) open.push_back({e.endless, frame});
    if (e.kind == Kind::End && !open.empty()) {
      if (open.back().endless && frame > open.back().start) {
        loopStarts.push_back(static_cast<double>(open.back().start));
        loopEnds.push_back(static_cast<double>(frame));
      }
      open.pop_back();
    }
  });
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> samples(2 * 65536);
  voxrender::SilenceClock silence(facts.timeBaseHz);
  int empty = 0;
  while (!player.ended() && empty < 4096) {
    sound::Stretch stretch;
    const std::size_t frames = player.read(samples.data(), 65536, stretch);
    if (frames == 0) {
      ++empty;
      continue;
    }
    empty = 0;
    if (stretch.silence) {
      now.silence.add(frames, playedRate(stretch));
      const std::uint64_t more = silence.add(frames, playedRate(stretch));
      out.insert(out.end(), more * static_cast<std::uint64_t>(facts.channels), 0);
      continue;
    }
    now.soundFrames += frames;
    for (std::size_t i = 0; i < frames; ++i) {
      if (facts.channels == 2 && stretch.channels == 1) {
        out.push_back(samples[i]);
        out.push_back(samples[i]);
      } else {
        for (int c = 0; c < stretch.channels; ++c) out.push_back(samples[i * stretch.channels + c]);
      }
    }
  }
  result.set("samples", copied(out));
  result.set("cueFrames", copied(cueFrames));
  result.set("cueValues", copied(cueValues));
  result.set("loopStarts", copied(loopStarts));
  result.set("loopEnds", copied(loopEnds));
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(render) { emscripten::function("renderAtFileRate", &renderAtFileRate); }
