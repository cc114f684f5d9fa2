/*
 * Drives the rate conversion with sine tones and measures the output's length, the tone's level
 * and what appears at frequencies where nothing should. The one-call form is the reference for a
 * ResampleStep fed in pieces, and a new step is the reference for a cleared one. A step is used in
 * a fixed order: construct it, check ok(), process the signal, then flush once for the tail;
 * clear() makes it ready for another signal.
 */
#include "sound/resampling/resample_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/sound/tone_level_support.h"

namespace {

// The amplitude of 0.5 is the 20 * log10(0.5), about -6.02 dB, that the tests expect back. The
// second channel is the first one negated.
std::vector<float> tone(double hz, double rateHz, std::size_t frames, int channels = 1) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rateHz));
    for (int c = 0; c < channels; ++c) out.push_back(c == 0 ? v : -v);
  }
  return out;
}

using pcmtest::levelDb;

struct Case {
  double inRate, outRate, toneHz;
};

TEST(ResampleStepTest, TonesKeepLengthLevelAndLeaveNoImages) {
  const Case cases[] = {{8000, 44100, 3000},   {11025, 48000, 4000},  {22050, 44100, 10000},
                        {4000, 44100, 1500},   {44100, 48000, 15000}, {48000, 11000, 3000},
                        {7633.59, 44100, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inRate << " Hz to " << c.outRate << " Hz");
    const std::size_t frames = static_cast<std::size_t>(3 * c.inRate);
    const std::vector<float> out =
        sound::resample(tone(c.toneHz, c.inRate, frames), 1, c.inRate, c.outRate);
    // Three seconds at 8000 Hz are 24000 frames and must become 132300 at 44100 Hz, give or take
    // one.
    EXPECT_NEAR(static_cast<double>(out.size()), frames * c.outRate / c.inRate, 1.0);
    const double toneDb = levelDb(out, c.toneHz, c.outRate);
    EXPECT_NEAR(toneDb, 20 * std::log10(0.5), 0.1);
    // A 3000 Hz tone sampled at 8000 Hz has its first image at 8000 - 3000 = 5000 Hz, which a
    // 44100 Hz output could carry, so the filter has to remove it.
    if (c.outRate > c.inRate) {  // the first image of an upsampling
      EXPECT_LT(levelDb(out, c.inRate - c.toneHz, c.outRate) - toneDb, -90);
    }
  }
}

TEST(ResampleStepTest, DownsamplingFiltersOutWhatWouldAlias) {
  // 7 kHz is above the Nyquist frequency of 11 kHz: it would fold back to 4 kHz.
  const auto out = sound::resample(tone(7000, 48000, 3 * 48000), 1, 48000, 11000);
  // Measured against the input tone's level, since the output should hold no tone to compare with.
  EXPECT_LT(levelDb(out, 4000, 11000) - 20 * std::log10(0.5), -90);
}

TEST(ResampleStepTest, PassbandIsFlatToNinetyPercentOfNyquist) {
  for (double inRate : {8000.0, 11025.0, 22050.0}) {
    SCOPED_TRACE(inRate);
    // For 8000 Hz input this is 3600 Hz, close under the 4000 Hz limit, where a filter that falls
    // off too early would show.
    const double hz = 0.9 * inRate / 2;
    const auto out = sound::resample(tone(hz, inRate, 20000), 1, inRate, 44100);
    EXPECT_NEAR(levelDb(out, hz, 44100), 20 * std::log10(0.5), 0.1);
  }
}

TEST(ResampleStepTest, StereoKeepsItsChannelsApart) {
  const auto out = sound::resample(tone(1000, 11025, 11025, 2), 2, 11025, 44100);
  ASSERT_EQ(out.size() % 2, 0u);
  // Both ends, where the filter rings in and out, are skipped: of about 44100 output frames some
  // 36100 remain, and every 97th is checked.
  for (std::size_t i = 4000; i < out.size() / 2 - 4000; i += 97) {
    ASSERT_NEAR(out[2 * i], -out[2 * i + 1], 1e-4) << "frame " << i;
  }
}

TEST(ResampleStepTest, PiecewiseInputGivesTheSameAsWhole) {
  const auto in = tone(440, 8000, 8000);
  const auto whole = sound::resample(in, 1, 8000, 44100);
  sound::ResampleStep step(8000, 44100, 1);
  ASSERT_TRUE(step.ok());
  std::vector<float> pieces;
  // 8000 frames make 24 pieces of 333 and a last one of 8, so the step must carry its filter state
  // and its position between output frames across uneven calls.
  for (std::size_t at = 0; at < in.size(); at += 333) {
    const std::size_t n = std::min<std::size_t>(333, in.size() - at);
    step.process(in.data() + at, n, pieces);
  }
  // Without the flush the frames still held back by the filter's delay would be missing and the
  // sizes would differ.
  step.flush(pieces);
  ASSERT_EQ(pieces.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_FLOAT_EQ(pieces[i], whole[i]) << i;
}

// A cleared step must forget everything: whatever it held, mid-signal or after its tail,
// the next signal comes out exactly as from a step just made.
TEST(ResampleStepTest, ClearedStepGivesWhatAFreshOneGives) {
  struct ClearCase {
    double inRate, outRate;
    int channels;
    bool flushedBefore;  // cleared after its tail was played out, not mid-signal
  };
  const ClearCase cases[] = {{8000, 44100, 1, false}, {11025, 48000, 2, false}, {13000, 48000, 1, true},
                             {22050, 44100, 2, true}, {48000, 11000, 1, false}, {44100, 44100, 2, false}};
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inRate << " -> " << c.outRate << ", " << c.channels << " channels"
                                      << (c.flushedBefore ? ", flushed" : ""));
    const auto before = tone(1700, c.inRate, 9001, c.channels);
    const auto after = tone(440, c.inRate, 2000, c.channels);
    sound::ResampleStep fresh(c.inRate, c.outRate, c.channels);
    sound::ResampleStep reused(c.inRate, c.outRate, c.channels);
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(reused.ok());
    std::vector<float> discarded;
    // The count is in frames, not samples: a stereo signal holds 18002 floats here.
    reused.process(before.data(), 9001, discarded);
    if (c.flushedBefore) reused.flush(discarded);
    // Output here proves that the step had really run, so that clear() has something to forget.
    ASSERT_FALSE(discarded.empty());
    reused.clear();
    EXPECT_EQ(reused.delayFrames(), fresh.delayFrames());
    std::vector<float> fromFresh;
    std::vector<float> fromReused;
    fresh.process(after.data(), 2000, fromFresh);
    reused.process(after.data(), 2000, fromReused);
    fresh.flush(fromFresh);
    reused.flush(fromReused);
    ASSERT_EQ(fromReused.size(), fromFresh.size());
    // Compared exactly, not within a float tolerance, because both steps do the same arithmetic on
    // the same input.
    for (std::size_t i = 0; i < fromFresh.size(); ++i)
      ASSERT_EQ(fromReused[i], fromFresh[i]) << "sample " << i;
  }
}

TEST(ResampleStepTest, BadRatesAreRefused) {
  // NaN compares false with everything, so a test for rates at or below zero alone would let it
  // through. A refused step must also take process and flush calls and add nothing to the output.
  for (double rate : {0.0, -8000.0, std::nan("")}) {
    sound::ResampleStep step(rate, 44100, 1);
    EXPECT_FALSE(step.ok()) << rate;
    std::vector<float> out;
    const float x[2] = {0.1f, 0.2f};
    step.process(x, 2, out);
    step.flush(out);
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(sound::ResampleStep(8000, 44100, 3).ok());
}

}  // namespace
