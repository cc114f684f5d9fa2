// Plays arbitrary bytes as voice data through the block player and the rate conversion, and
// judges what comes out against the blocks as the driver plays them (fuzz/voice_walk.h):
//   - the player gives each stretch's frames, at its rate and channel count, in order, with the
//     samples that the stretch's own bytes hold (a stretch read from anywhere else shows),
//     sample by sample: the ADPCM packs against a decoder of the card's rules and A-law and
//     mu-law against the companding formulas, both written here, not taken from sound/;
//   - each marker reaches the marker handler once, in order;
//   - the driver's status word shows only values that the driver stored, in the order of the
//     blocks, and each marker reaches it before the sound after the marker has ended: the
//     output is pulled frame by frame where a marker's sound starts, so that a marker that
//     never comes, or comes late, is seen;
//   - every read either gives frames, walks blocks, or ends playback: a read that does none of
//     these is a player that makes no progress, reported at once;
//   - the output at any rate from 8 kHz to 192 kHz lasts as long as the stretches do: its
//     length is the sum of each stretch's frames at its rate, within one output frame per
//     change of rate;
//   - its values are those of libsoxr's one-shot resampling of each run of stretches at one
//     rate (judgeValues below).
// The data lies in a buffer of its own size, so a read outside it is caught.
//
// Input: four control bytes, then the voice data. Byte 0: bit 7 asks for the end of the loop
// that plays (as Esc does) from the read given by bits 0 to 6 on, and again every 64 reads;
// bytes 1 and 2 choose the output rate; byte 3 seeds the sizes of the reads and renders.
//
// A walk longer than the budgets below is cut where it crosses them, by ending the data at
// that block: the judge needs whole walks, and a fuzzer needs short runs.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/driver_functions.h"
#include "common/voice_format.h"
#include "fuzz/finding.h"
#include "fuzz/voice_walk.h"
#include "host/real_memory.h"
#include "pcmaudio/audio_device.h"
#include "pcmaudio/native_driver.h"
#include "sound/block_player.h"
#include "sound/resampling/stretch_mixer.h"

namespace {

using fuzzing::check;
using fuzzing::Coding;
using fuzzing::fail;
using fuzzing::Stretch;
using fuzzing::Walk;

// G.711, from the code's bits: a sign bit, a 3-bit segment and a 4-bit step within it.
// A-law: the even bits are inverted on the line; sign set is positive. Segment 0 runs from 0
// in steps of 16; segment s from 1 on starts at 128 << s in steps of 8 << s. A sample stands
// in the middle of its step.
std::int16_t aLawLinear(std::uint8_t line) {
  const unsigned code = line ^ 0x55u;
  const unsigned segment = (code >> 4) & 7u;
  const unsigned step = code & 15u;
  const int stepSize = segment == 0 ? 16 : 8 << segment;
  const int start = segment == 0 ? 0 : 128 << segment;
  const int magnitude = start + static_cast<int>(step) * stepSize + stepSize / 2;
  return static_cast<std::int16_t>((code & 0x80u) != 0 ? magnitude : -magnitude);
}
// mu-law: every bit is inverted on the line; sign set is negative. With a bias of 132 added,
// segment s starts at 132 << s in steps of 8 << s; the bias is taken off the result.
std::int16_t muLawLinear(std::uint8_t line) {
  const unsigned code = ~line & 0xFFu;
  const unsigned segment = (code >> 4) & 7u;
  const unsigned step = code & 15u;
  const int biased = (132 << segment) + static_cast<int>(step) * (8 << segment);
  const int magnitude = biased - 132;
  return static_cast<std::int16_t>((code & 0x80u) != 0 ? -magnitude : magnitude);
}

struct Budget {
  std::uint64_t blocks;
  double frames;  // source frames, or output frames when outputRateHz is given
  double outputRateHz = 0;
  // Changes of rate or channels: the rate conversion starts a resampler at each, so many in
  // one render.
  int changes = 1 << 30;
};

constexpr double maxSourceRateHz = 1000000.0;  // the fastest that the rate conversion plays

double outputFrames(const Stretch& s, double outputRateHz) {
  return static_cast<double>(s.frames) * outputRateHz / std::min(s.rateHz, maxSourceRateHz);
}

// Where the data must end for the walk to stay within `budget`: at the block where it crosses.
std::size_t cutFor(const std::uint8_t* data, std::size_t size, const Budget& budget) {
  Walk walk(data, size);
  double frames = 0;
  int changes = 0;
  Stretch last;
  for (;;) {
    const std::size_t at = walk.position();
    Walk::Event e = walk.step();
    if (e == Walk::Event::End) return size;
    if (e == Walk::Event::Stretch) {
      const Stretch& s = walk.stretch();
      frames +=
          budget.outputRateHz > 0 ? outputFrames(s, budget.outputRateHz) : static_cast<double>(s.frames);
      if (std::min(s.rateHz, maxSourceRateHz) != std::min(last.rateHz, maxSourceRateHz) ||
          s.channels != last.channels)
        ++changes;
      last = s;
    }
    if (walk.blocks() >= budget.blocks || frames > budget.frames || changes > budget.changes) return at;
  }
}

std::int16_t fromUnsigned8(std::uint8_t value) { return static_cast<std::int16_t>((value - 128) * 256); }

// `adpcm`: the stretch's decoded samples, when it is ADPCM.
std::int16_t expectedSample(const std::uint8_t* data, const Stretch& s,
                            const std::vector<std::uint8_t>& adpcm, std::uint64_t sample) {
  switch (s.coding) {
    case Coding::Unsigned8: return fromUnsigned8(data[s.byte + sample]);
    case Coding::Signed16: return static_cast<std::int16_t>(vox::readLe16(data + s.byte + 2 * sample));
    case Coding::ALaw: return aLawLinear(data[s.byte + sample]);
    case Coding::MuLaw: return muLawLinear(data[s.byte + sample]);
    case Coding::Adpcm: return fromUnsigned8(adpcm[sample]);
    case Coding::Silent: return 0;
  }
  return 0;
}

struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Mostly small sizes, sometimes up to `most`.
  std::size_t size(std::size_t most) {
    std::uint32_t r = next();
    return 1 + (r & 1 ? r % 64 : r % most);
  }
};

// The player against the walk, read by read.
void judgePlayer(const std::uint8_t* data, std::size_t size, std::uint8_t mode, std::uint32_t seed) {
  std::vector<std::uint16_t> markers;
  sound::BlockPlayer player(data, size, [&](std::uint16_t value) { markers.push_back(value); });
  Walk walk(data, size, true);
  std::vector<std::uint16_t> expectedMarkers;
  Stretch current;
  std::vector<std::uint8_t> currentAdpcm;  // its samples, when it is ADPCM
  std::uint64_t played = 0;                // frames of `current` given so far
  Random random{seed | 1};
  constexpr std::size_t mostFrames = 4096;
  std::vector<std::int16_t> out(2 * mostFrames);
  const bool askEnd = mode & 0x80;
  const int firstAsk = mode & 0x7F;

  for (int readNumber = 0;; ++readNumber) {
    if (askEnd && readNumber >= firstAsk && (readNumber - firstAsk) % 64 == 0) {
      check(player.requestEnd() == walk.requestEnd(),
            "the player and the walk disagree on whether a loop plays");
    }
    const std::uint64_t blocksBefore = player.blocksWalked();
    sound::Stretch stretch;
    const std::size_t frames = player.read(out.data(), random.size(mostFrames), stretch);
    // Follow the player's walk block by block.
    check(player.blocksWalked() >= walk.blocks(), "the player walked back");
    while (walk.blocks() < player.blocksWalked()) {
      switch (walk.step()) {
        case Walk::Event::Stretch:
          check(played == current.frames, "a stretch ended before all its frames were played");
          current = walk.stretch();
          currentAdpcm.swap(walk.decoded());
          played = 0;
          break;
        case Walk::Event::Marker: expectedMarkers.push_back(walk.marker()); break;
        default: break;
      }
    }
    check(markers == expectedMarkers, "the markers are not the blocks' markers in order");
    if (frames == 0) {
      if (player.ended()) {
        check(walk.ended(), "the player ended before the data did");
        check(played == current.frames, "the last stretch was cut short");
        return;
      }
      check(player.blocksWalked() > blocksBefore, "a read gave no frames, walked no block and did not end");
      continue;
    }
    check(!player.ended(), "frames after the end");
    check(stretch.rateHz == current.rateHz && stretch.channels == current.channels,
          "frames at another rate or channel count than their block's");
    check(played + frames <= current.frames, "more frames than the stretch holds");
    const auto channels = static_cast<std::uint64_t>(current.channels);
    for (std::size_t i = 0; i < frames * channels; ++i) {
      const std::uint64_t sample = played * channels + i;
      if (out[i] != expectedSample(data, current, currentAdpcm, sample)) {
        std::fprintf(stderr, "sample %llu of a stretch at byte %zu: %d, expected %d\n",
                     static_cast<unsigned long long>(sample), current.byte, out[i],
                     expectedSample(data, current, currentAdpcm, sample));
        fail("a sample that is not its block's");
      }
    }
    played += frames;
  }
}

// The rate conversion: the output lasts as long as the stretches.
// Returns the output, stereo frames, as far as the length was judged.
std::vector<std::int16_t> judgeLength(const std::uint8_t* data, std::size_t size, int outputRateHz,
                                      std::uint32_t seed) {
  double expected = 0;
  int changes = 0;
  double lastRate = 0;
  Walk again(data, size);
  for (Walk::Event e; (e = again.step()) != Walk::Event::End;) {
    if (e != Walk::Event::Stretch) continue;
    const Stretch& s = again.stretch();
    expected += outputFrames(s, outputRateHz);
    const double rate = std::min(s.rateHz, maxSourceRateHz);
    if (lastRate != 0 && rate != lastRate) ++changes;
    lastRate = rate;
  }
  // One frame for each change of rate and one for the ends, and a hair for the rounding of the
  // expected length itself (17250 frames at 1e6 / 112 Hz make 185472 output frames at 96 kHz
  // exactly, which a double gives as 185471.9999...).
  const double tolerance = changes + 1 + 1e-7 * expected;

  std::vector<std::uint16_t> markers;
  sound::BlockPlayer player(data, size, [&](std::uint16_t value) { markers.push_back(value); });
  sound::StretchMixer resampler(outputRateHz);
  Random random{seed * 2654435761u | 1};
  std::vector<std::int16_t> out(2 * 4096);  // stereo frames
  std::uint64_t length = 0;
  std::vector<std::int16_t> rendered;
  // Big renders while the end is far, then one frame at a time, so that the length is exact:
  // a one-frame render that finds the end gives no frame.
  for (;;) {
    const double left = expected - tolerance - static_cast<double>(length);
    const std::size_t frames = left > 4096 ? random.size(4096) : 1;
    if (!resampler.render(player, out.data(), frames)) {
      check(frames == 1 || static_cast<double>(length + frames) >= expected - tolerance,
            "the output ended well before the stretches did");
      break;
    }
    length += frames;
    rendered.insert(rendered.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    if (static_cast<double>(length) > expected + tolerance) break;
  }
  if (std::fabs(static_cast<double>(length) - expected) > tolerance) {
    std::fprintf(stderr, "output %llu frames (or more) at %d Hz, stretches %.3f, %d changes of rate:\n",
                 static_cast<unsigned long long>(length), outputRateHz, expected, changes);
    Walk list(data, size);
    for (Walk::Event e; (e = list.step()) != Walk::Event::End;) {
      if (e == Walk::Event::Stretch)
        std::fprintf(stderr, "  %llu frames at %.3f Hz\n",
                     static_cast<unsigned long long>(list.stretch().frames), list.stretch().rateHz);
    }
    fail("the output's length is not the stretches' length");
  }
  Walk markerWalk(data, size);
  std::vector<std::uint16_t> expectedMarkers;
  for (Walk::Event e; (e = markerWalk.step()) != Walk::Event::End;) {
    if (e == Walk::Event::Marker) expectedMarkers.push_back(markerWalk.marker());
  }
  check(markers == expectedMarkers, "the markers did not all come, in order, through the rate conversion");
  return rendered;
}

// The values of the rate conversion, against libsoxr's one-shot resampling of each run of
// stretches at one rate and channel count, as one signal: the mixer's documented timeline puts
// a run's first frame at the sum of the stretches before it, each its own frames at its rate,
// plus half a period of its rate and less half a period of the first rate. A change of rate
// lands the new run on output frames to within half a frame, so a later run is judged at the
// phase (in eighths of a frame) that fits it best, with a tolerance that grows with how fast
// the signal moves there; the first run starts on its first frame and is judged tightly.
// Around each change, where the filters of both runs ring, nothing is judged.
struct Run {
  double rateHz;
  int channels;
  std::vector<float> samples;  // interleaved, full scale +-1.0
  double start = 0;            // its first frame, in output frames
};

std::vector<Run> runsOf(const std::uint8_t* data, std::size_t size, int outputRateHz) {
  std::vector<Run> runs;
  Walk walk(data, size, true);
  double at = 0;
  for (Walk::Event e; (e = walk.step()) != Walk::Event::End;) {
    if (e != Walk::Event::Stretch) continue;
    const Stretch& s = walk.stretch();
    const double rate = std::min(s.rateHz, maxSourceRateHz);
    if (runs.empty() || runs.back().rateHz != rate || runs.back().channels != s.channels) {
      const double firstHalf = runs.empty() ? outputRateHz / rate / 2 : outputRateHz / runs.front().rateHz / 2;
      runs.push_back({rate, s.channels, {}, at + outputRateHz / rate / 2 - firstHalf});
    }
    const std::uint64_t count = s.frames * static_cast<std::uint64_t>(s.channels);
    for (std::uint64_t i = 0; i < count; ++i)
      runs.back().samples.push_back(static_cast<float>(expectedSample(data, s, walk.decoded(), i) / 32768.0));
    at += static_cast<double>(s.frames) * outputRateHz / rate;
  }
  return runs;
}

// Interleaved samples at `fromHz` resampled whole to `toHz`, frame 0 at time 0.
std::vector<float> oneShot(const std::vector<float>& samples, int channels, double fromHz, double toHz) {
  const std::size_t in = samples.size() / static_cast<std::size_t>(channels);
  const auto outFrames = static_cast<std::size_t>(std::ceil(static_cast<double>(in) * toHz / fromHz)) + 16;
  std::vector<float> out(outFrames * static_cast<std::size_t>(channels));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t used = 0, done = 0;
  const soxr_error_t error = soxr_oneshot(fromHz, toHz, static_cast<unsigned>(channels), samples.data(), in,
                                          &used, out.data(), outFrames, &done, &io, &quality, &runtime);
  check(error == nullptr, "libsoxr cannot resample a run");
  out.resize(done * static_cast<std::size_t>(channels));
  return out;
}

// Output frames around a change of rate where either run's filter rings.
double ringGuard(double rateHz, int outputRateHz) { return 2 * 96 * std::max(1.0, outputRateHz / rateHz) + 4; }

// The phases (where its first frame falls, less the output frame it is given from) that a
// later run can take: a run starts on an output frame after zeros of its own rate, of the
// counts within some 64 output frames the one that puts its first frame nearest its place.
// Where the output frames per source frame are a fraction of a small denominator, and those
// counts take every phase there is, the nearest place is the same whatever the first count,
// and is one of these (two when it lies as far on either side); elsewhere there is none.
std::vector<std::pair<std::size_t, double>> laterRunPhases(double start, double period) {
  int denominator = 0;
  for (int q = 1; q <= 32 && denominator == 0; ++q) {
    if (std::fabs(period * q - std::round(period * q)) < 1e-9) denominator = q;
  }
  if (denominator == 0 || (denominator - 1) * period > 32) return {};
  double best = 1;
  for (int zeros = 0; zeros < denominator; ++zeros) {
    const double at = start - zeros * period;
    best = std::min(best, std::fabs(at - std::round(at)));
  }
  std::vector<std::pair<std::size_t, double>> phases;
  for (int zeros = 0; zeros < denominator; ++zeros) {
    const double at = start - zeros * period;
    if (std::fabs(std::fabs(at - std::round(at)) - best) < 1e-9) phases.emplace_back(zeros, at);
  }
  return phases;
}

// The values of the rate conversion, against libsoxr's one-shot resampling of each run of
// stretches at one rate and channel count, as one signal. The mixer's documented timeline puts
// a run's first frame at the sum of the stretches before it, each its own frames at its rate,
// plus half a period of its rate and less half a period of the first rate. The first run
// starts on its first frame, so it is judged value by value. A later one starts on an output
// frame, after zeros: where its phase follows from the rates, it is judged value by value
// too; elsewhere by its level, channel by channel, which no phase changes. Around each change,
// where the filters of both runs ring, nothing is judged.
void judgeValues(const std::uint8_t* data, std::size_t size, int outputRateHz,
                 const std::vector<std::int16_t>& rendered) {
  const std::vector<Run> runs = runsOf(data, size, outputRateHz);
  const auto outputFrames = static_cast<std::int64_t>(rendered.size() / 2);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    const double period = outputRateHz / run.rateHz;
    const double end = r + 1 < runs.size() ? runs[r + 1].start
                                           : run.start + static_cast<double>(run.samples.size() / run.channels) * period;
    const double from = run.start + (r > 0 ? ringGuard(runs[r - 1].rateHz, outputRateHz) : 0);
    const double to = end - (r + 1 < runs.size() ? ringGuard(runs[r + 1].rateHz, outputRateHz) : 2);
    const auto first = static_cast<std::int64_t>(std::ceil(from));
    const auto last = std::min(static_cast<std::int64_t>(std::floor(to)), outputFrames);  // exclusive
    if (last - first < 8) continue;
    // The run resampled after `zeros` zeros, given from output frame `at`: how far it misses.
    auto miss = [&](std::size_t zeros, std::int64_t at, bool report) {
      std::vector<float> in(zeros * static_cast<std::size_t>(run.channels), 0.0f);
      in.insert(in.end(), run.samples.begin(), run.samples.end());
      const std::vector<float> expected = oneShot(in, run.channels, run.rateHz, outputRateHz);
      const auto frames = static_cast<std::int64_t>(expected.size()) / run.channels;
      double worst = 0;
      for (std::int64_t n = first; n < last; ++n) {
        for (int c = 0; c < 2; ++c) {
          const std::int64_t k = n - at;
          const double value = k >= 0 && k < frames ? expected[static_cast<std::size_t>(k * run.channels + c % run.channels)] * 32768.0 : 0;
          const double want = std::clamp(value, -32768.0, 32767.0);
          const double got = rendered[static_cast<std::size_t>(2 * n + c)];
          // The rounding to 16 bits, and what a stream worked in pieces may differ from one
          // worked whole (a little more at extreme ratios of rates).
          const double over = std::fabs(got - want) - (8 + 0.005 * std::fabs(want));
          if (over > 0 && report) {
            std::fprintf(stderr, "run %zu (%.3f Hz, %d channels, first frame at output frame %.3f): frame %lld channel %d is %.0f, expected %.1f\n",
                         r, run.rateHz, run.channels, run.start, static_cast<long long>(n), c, got, want);
            report = false;
          }
          worst = std::max(worst, over);
        }
      }
      return worst;
    };
    if (r == 0) {
      if (miss(0, 0, false) > 0) {
        miss(0, 0, true);
        fail("the rate conversion's values are not those of the first run resampled");
      }
      continue;
    }
    const auto phases = laterRunPhases(run.start, period);
    if (!phases.empty()) {
      bool fits = false;
      for (const auto& [zeros, at] : phases) fits = fits || miss(zeros, std::llround(at), false) <= 0;
      if (!fits) {
        miss(phases[0].first, std::llround(phases[0].second), true);
            fail("the rate conversion's values are not those of a later run resampled");
      }
      continue;
    }
    // The level: the root mean square of each channel, against the run's resampled alone, over
    // enough frames, of the output and of the run, that the phase does not count.
    if (static_cast<double>(last - first) < std::max(512.0, 64 * period)) continue;
    const std::vector<float> expected = oneShot(run.samples, run.channels, run.rateHz, outputRateHz);
    const auto frames = static_cast<std::int64_t>(expected.size()) / run.channels;
    const auto at = static_cast<std::int64_t>(std::llround(run.start));
    for (int c = 0; c < 2; ++c) {
      double got = 0, want = 0;
      for (std::int64_t n = first; n < last; ++n) {
        const std::int64_t k = std::clamp<std::int64_t>(n - at, 0, frames - 1);
        const double v = std::clamp(
            frames > 0 ? expected[static_cast<std::size_t>(k * run.channels + c % run.channels)] * 32768.0 : 0.0,
            -32768.0, 32767.0);
        want += v * v;
        const double g = rendered[static_cast<std::size_t>(2 * n + c)];
        got += g * g;
      }
      const double count = static_cast<double>(last - first);
      const double rmsGot = std::sqrt(got / count), rmsWant = std::sqrt(want / count);
      if (std::fabs(rmsGot - rmsWant) > 4 + 0.05 * rmsWant) {
        std::fprintf(stderr, "run %zu (%.3f Hz, %d channels, first frame at output frame %.3f), channel %d: level %.1f, expected %.1f\n",
                     r, run.rateHz, run.channels, run.start, c, rmsGot, rmsWant);
            fail("the rate conversion's level is not that of a later run resampled");
      }
    }
  }
}

// What the status word must show, in output frames from the start of playback: each value
// that the driver stores (busy first, then the markers; a marker equal to the value before it
// changes nothing), from where the sound after it starts to where that sound ends.
struct StatusSpan {
  std::uint16_t value;
  double from;       // output frames before its sound
  double to;         // before the next value's
  double tolerance;  // of both ends: the rounding of the lengths, one frame per change of rate
};

std::vector<StatusSpan> statusSpans(const std::uint8_t* data, std::size_t size, int outputRateHz) {
  std::vector<StatusSpan> spans{{0xFFFF, 0, 0, 1}};
  double at = 0;
  double lastRate = 0;
  int changes = 0;
  Walk walk(data, size);
  for (Walk::Event e; (e = walk.step()) != Walk::Event::End;) {
    if (e == Walk::Event::Stretch) {
      const double rate = std::min(walk.stretch().rateHz, maxSourceRateHz);
      if (lastRate != 0 && rate != lastRate) ++changes;
      lastRate = rate;
      at += outputFrames(walk.stretch(), outputRateHz);
    } else if (e == Walk::Event::Marker && walk.marker() != spans.back().value) {
      spans.back().to = at;
      spans.push_back({walk.marker(), at, 0, changes + 1 + 1e-7 * at});
    }
  }
  spans.back().to = at;
  return spans;
}

// How far ahead of its sound a value may come, and how much it may be late at either end,
// in output frames beyond the rounding: the output frame being rendered, and the one that the
// rate conversion looks ahead to.
constexpr double statusSlackFrames = 2;
// A span is judged when its sound outlasts its slack and tolerance at both ends; such a span
// is watched frame by frame around its start, where a late or lost value shows.
constexpr double mostJudgedTolerance = 256;

bool judged(const StatusSpan& span) {
  const double margin = span.tolerance + statusSlackFrames;
  return span.tolerance <= mostJudgedTolerance && span.to - span.from > 2 * margin + 1;
}

// The driver: the data in a DOS block, played to a hand-pumped output. Every value that the
// status word shows between two pulls is one that the driver stored, in the order of the
// blocks, and each span that lasts (judged() above) is seen, before its sound has ended.
void judgeStatusWord(const std::uint8_t* data, std::size_t size, int outputRateHz, std::uint32_t seed) {
  namespace fn = vox::driverFunction;
  host::resetMemory();
  // The data ends where the block does, so that the driver, which plays to the block's end,
  // plays just these bytes.
  const auto paragraphs = static_cast<std::uint16_t>((size + 15) / 16);
  const host::DosAllocation block = host::dosAllocate(paragraphs);
  check(!block.failed, "no DOS block for the data");
  const host::FarPtr first{block.segment, static_cast<std::uint16_t>(std::uint32_t{paragraphs} * 16 - size)};
  if (size > 0) std::copy(data, data + size, host::hostPointer(first, static_cast<std::uint32_t>(size)));
  const std::vector<StatusSpan> spans = statusSpans(data, size, outputRateHz);
  // Where pulls go one frame at a time: around the start of each judged span.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> frameByFrame;
  for (const StatusSpan& span : spans) {
    if (!judged(span)) continue;
    const double margin = span.tolerance + statusSlackFrames;
    frameByFrame.emplace_back(static_cast<std::uint64_t>(std::max(0.0, span.from - margin)),
                              static_cast<std::uint64_t>(span.from + margin + 1));
  }

  auto owned = std::make_unique<pcmaudio::ManualAudioDevice>(
      pcmaudio::ManualAudioDevice::Options{true, outputRateHz, true});
  pcmaudio::ManualAudioDevice& device = *owned;
  pcmaudio::NativeDriver driver(std::move(owned));
  auto call = [&](std::uint16_t function, host::FarPtr esdi = {}) {
    host::CpuRegisters regs;
    regs.bx = function;
    regs.es = esdi.segment;
    regs.di = esdi.offset;
    driver.call(regs);
    return regs.ax;
  };
  const host::FarPtr status{host::programDataSegment, 0x0010};
  check(call(fn::initialise) == 0, "the driver did not start");
  call(fn::setStatusAddress, status);
  call(fn::play, first);
  Random random{seed * 40503u | 1};
  std::vector<bool> seen(spans.size(), false);
  std::size_t next = 0;    // in `spans`: the span that the status word shows, as far as seen
  std::size_t window = 0;  // in `frameByFrame`
  std::uint64_t pulled = 0;
  for (std::uint16_t shown = host::atomicPeekWord(status);; shown = host::atomicPeekWord(status)) {
    if (shown == 0) break;
    while (next < spans.size() && spans[next].value != shown) ++next;
    check(next < spans.size(), "the status word showed a value out of the blocks' order");
    // Seen in its own span: any span of the same value from `next` on whose time this is.
    for (std::size_t k = next;
         k < spans.size() && spans[k].from - spans[k].tolerance - statusSlackFrames <= pulled; ++k) {
      if (spans[k].value == shown && pulled <= spans[k].to + spans[k].tolerance + statusSlackFrames)
        seen[k] = true;
    }
    while (window < frameByFrame.size() && frameByFrame[window].second <= pulled) ++window;
    std::size_t frames = random.size(2048);
    if (window < frameByFrame.size()) {
      const auto [from, to] = frameByFrame[window];
      frames = pulled >= from ? 1 : std::min<std::uint64_t>(frames, from - pulled);
    }
    device.pullOutput(frames);
    pulled += frames;
  }
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (seen[k] || !judged(spans[k])) continue;
    std::fprintf(
        stderr,
        "status %04X, from output frame %.1f to %.1f (within %.1f), was not seen; %llu frames pulled\n",
        spans[k].value, spans[k].from, spans[k].to, spans[k].tolerance + statusSlackFrames,
        static_cast<unsigned long long>(pulled));
    fail("a marker did not reach the status word before the sound after it had ended");
  }
  check(host::memoryFaults() == 0, "an access left the 1 MiB");
}

int outputRateFor(std::uint16_t choice) {
  static const int common[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  if (choice & 0x8000) return common[choice % std::size(common)];
  return 8000 + static_cast<int>(std::int64_t{choice & 0x7FFF} * (192000 - 8000) / 0x7FFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t mode = data[0];
  const int outputRateHz = outputRateFor(vox::readLe16(data + 1));
  const std::uint32_t seed = data[3];
  const std::vector<std::uint8_t> all(data + 4, data + size);

  // The player's own run may walk many blocks (more than one read gives up after), and plays
  // its frames; the rate conversion is judged on walks that one render can always finish.
  const std::size_t playerCut = cutFor(all.data(), all.size(), Budget{20000, 400000});
  const std::vector<std::uint8_t> forPlayer(all.begin(),
                                            all.begin() + static_cast<std::ptrdiff_t>(playerCut));
  judgePlayer(forPlayer.empty() ? nullptr : forPlayer.data(), forPlayer.size(), mode, seed);

  const std::size_t lengthCut =
      cutFor(all.data(), all.size(),
             Budget{4000, 300000, double(outputRateHz), sound::StretchMixer::maxChangesPerCall});
  const std::vector<std::uint8_t> forLength(all.begin(),
                                            all.begin() + static_cast<std::ptrdiff_t>(lengthCut));
  const auto rendered =
      judgeLength(forLength.empty() ? nullptr : forLength.data(), forLength.size(), outputRateHz, seed);
  judgeValues(forLength.empty() ? nullptr : forLength.data(), forLength.size(), outputRateHz, rendered);
  judgeStatusWord(forLength.data(), forLength.size(), outputRateHz, seed);
  return 0;
}
