#include "sound/resampling/stretch_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tests/sound/tone_level_support.h"
#include "tests/sound/voice_blocks_support.h"

namespace {

using pcmtest::Blocks;

struct Rendered {
  std::vector<std::int16_t> samples;  // stereo, left first
  std::size_t frames() const { return samples.size() / 2; }
};

// Renders all of `data` at `outputRate` in calls of `callFrames`, until the resampler says the
// playback has ended; the silence after the end of the last call is cut off (the test data
// ends in sound).
Rendered renderAll(const std::vector<std::uint8_t>& data, int outputRate, std::size_t callFrames) {
  sound::BlockPlayer player(data.data(), data.size(), {});
  sound::StretchMixer resampler(outputRate);
  Rendered out;
  std::vector<std::int16_t> buffer(2 * callFrames);
  for (int calls = 0; calls < 1000000; ++calls) {
    const bool more = resampler.render(player, buffer.data(), callFrames);
    out.samples.insert(out.samples.end(), buffer.begin(), buffer.end());
    if (!more) break;
  }
  std::size_t end = out.frames();
  while (end > 0 && out.samples[2 * end - 1] == 0 && out.samples[2 * end - 2] == 0) --end;
  out.samples.resize(2 * end);
  return out;
}

std::int16_t s(std::uint8_t u) { return static_cast<std::int16_t>((u - 128) * 256); }

constexpr double halfScaleDb = -6.0206;  // the tones' level, 0.5 of full scale

// One second of a tone at each common source rate, to each common device rate: the tone keeps
// its level, the unwanted frequency (the first image of an upsampling, where it falls in the
// output's band, or what a downsampling would fold back) stays at or below -90 dB, a tone at
// 90 % of the lower Nyquist frequency keeps its level within 0.1 dB, and the output lasts
// the source's length.
TEST(ResamplerTest, TonesAtEachCommonRateKeepLevelLengthAndLeaveNoImages) {
  struct Case {
    double inRate;
    int outRate;
    double toneHz;
    double unwantedHz;  // where an image or alias would show in the output; 0: none to look for
    bool toneKept;      // false: the tone is above the output's band and must go
  };
  const Case cases[] = {
      {4000, 44100, 1500, 2500, true},
      {4000, 48000, 1500, 2500, true},
      {8000, 44100, 3000, 5000, true},
      {8000, 48000, 3000, 5000, true},
      {11025, 44100, 4000, 7025, true},
      {11025, 48000, 4000, 7025, true},
      {22050, 44100, 10000, 12050, true},
      {22050, 48000, 10000, 12050, true},
      {44100, 48000, 18000, 48000 - 26100, true},  // the image at 26100 Hz folds to 21900 Hz
      {44100, 44100, 15000, 0, true},
      {48000, 48000, 15000, 0, true},
      {48000, 44100, 15000, 0, true},
      {48000, 44100, 23000, 44100 - 23000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.toneHz << " Hz at " << c.inRate << " Hz to " << c.outRate << " Hz");
    const auto frames = static_cast<std::size_t>(c.inRate);
    const auto data = Blocks()
                          .newVoice(static_cast<std::uint32_t>(c.inRate), 16, 1, 4,
                                    pcmtest::toneBytes({c.toneHz}, c.inRate, frames))
                          .terminator()
                          .bytes;
    const Rendered out = renderAll(data, c.outRate, 512);
    EXPECT_NEAR(static_cast<double>(out.frames()), frames * c.outRate / c.inRate, 1.0) << "length";
    for (int side : {0, 1}) {
      SCOPED_TRACE(side == 0 ? "left" : "right");
      const auto x = pcmtest::channel(out.samples, 2, side);
      const double toneDb = pcmtest::levelDb(x, c.toneHz, c.outRate);
      if (c.toneKept) {
        EXPECT_NEAR(toneDb, halfScaleDb, 0.1) << "the tone's level";
      } else {
        EXPECT_LT(toneDb, halfScaleDb - 90) << "a tone beyond the output's band";
      }
      if (c.unwantedHz > 0) {
        EXPECT_LT(pcmtest::levelDb(x, c.unwantedHz, c.outRate), halfScaleDb - 90) << "image or alias";
      }
    }
    const double edgeHz = 0.9 * std::min(c.inRate, double(c.outRate)) / 2;
    const auto edge = Blocks()
                          .newVoice(static_cast<std::uint32_t>(c.inRate), 16, 1, 4,
                                    pcmtest::toneBytes({edgeHz}, c.inRate, frames))
                          .terminator()
                          .bytes;
    const auto x = pcmtest::channel(renderAll(edge, c.outRate, 512).samples, 2, 0);
    EXPECT_NEAR(pcmtest::levelDb(x, edgeHz, c.outRate), halfScaleDb, 0.1)
        << "passband at " << edgeHz << " Hz";
  }
}

TEST(ResamplerTest, StereoKeepsItsOrderAndMonoSoundsOnBoth) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> data;
    double leftHz, rightHz;
  };
  const Case cases[] = {
      {"type 9 stereo, left first",
       Blocks().newVoice(22050, 16, 2, 4, pcmtest::toneBytes({1000, 2500}, 22050, 22050)).terminator().bytes,
       1000, 2500},
      {"mono",
       Blocks().newVoice(22050, 16, 1, 4, pcmtest::toneBytes({1000}, 22050, 22050)).terminator().bytes, 1000,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Rendered out = renderAll(c.data, 44100, 512);
    const auto left = pcmtest::channel(out.samples, 2, 0);
    const auto right = pcmtest::channel(out.samples, 2, 1);
    EXPECT_NEAR(pcmtest::levelDb(left, c.leftHz, 44100), halfScaleDb, 0.1);
    EXPECT_NEAR(pcmtest::levelDb(right, c.rightHz, 44100), halfScaleDb, 0.1);
    if (c.leftHz != c.rightHz) {
      EXPECT_LT(pcmtest::levelDb(left, c.rightHz, 44100), -100) << "the right channel's tone on the left";
      EXPECT_LT(pcmtest::levelDb(right, c.leftHz, 44100), -100) << "the left channel's tone on the right";
    } else {
      EXPECT_EQ(left, right);
    }
  }
  // Type 8's stereo 8-bit frames: left first too.
  std::vector<std::uint8_t> frames;
  for (int i = 0; i < 4000; ++i) {
    frames.push_back(0x40);
    frames.push_back(0xC0);
  }
  const auto type8 =
      Blocks().extended(65536 - 256000000 / (2 * 8000), 0, 1).voice(0, 0, frames).terminator().bytes;
  const Rendered out = renderAll(type8, 44100, 512);
  ASSERT_GT(out.frames(), 20000u);
  EXPECT_NEAR(out.samples[2 * 10000], s(0x40), 64);
  EXPECT_NEAR(out.samples[2 * 10000 + 1], s(0xC0), 64);
}

TEST(ResamplerTest, EachStretchLastsItsOwnTime) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> data;
    double seconds;
  };
  const std::vector<std::uint8_t> hundred(100, 0x70);
  const std::vector<std::uint8_t> thousand(1000, 0xB0);
  const Case cases[] = {
      {"11025 Hz", Blocks().newVoice(11025, 8, 1, 0, thousand).terminator().bytes, 1000 / 11025.0},
      {"rates change between blocks",
       Blocks()
           .voice(0x9C, 0, hundred)
           .newVoice(22050, 8, 1, 0, thousand)
           .voice(0x38, 0, hundred)
           .terminator()
           .bytes,
       100 / 10000.0 + 1000 / 22050.0 + 100 / 5000.0},
      {"a fast source is thinned", Blocks().newVoice(96000, 8, 1, 0, thousand).terminator().bytes,
       1000 / 96000.0},
      // No voice card goes faster than 1 MHz; a file that claims more plays at that rate.
      {"a rate beyond 1 MHz plays at 1 MHz",
       Blocks().newVoice(0xFFFFFFFF, 8, 1, 0, std::vector<std::uint8_t>(10000, 0xB0)).terminator().bytes,
       10000 / 1000000.0},
      {"a type 8 rate beyond 1 MHz plays at 1 MHz",
       Blocks().extended(0xFFFF, 0, 0).voice(0, 0, std::vector<std::uint8_t>(10000, 0xB0)).terminator().bytes,
       10000 / 1000000.0},
      {"the same rate", Blocks().newVoice(8000, 8, 1, 0, thousand).terminator().bytes, 1000 / 8000.0},
      {"1 MHz, then 10 Hz",
       Blocks()
           .voice(0xFF, 0, thousand)
           .newVoice(10, 8, 1, 0, std::vector<std::uint8_t>(20, 0xB0))
           .terminator()
           .bytes,
       1000 / 1000000.0 + 20 / 10.0},
      {"back and forth",
       Blocks()
           .voice(0xFF, 0, thousand)
           .newVoice(5000, 8, 1, 0, hundred)
           .voice(0xFF, 0, thousand)
           .newVoice(10, 8, 1, 0, std::vector<std::uint8_t>(3, 0xB0))
           .terminator()
           .bytes,
       1000 / 500000.0 + 100 / 5000.0 + 3 / 10.0},
  };
  for (const auto& c : cases) {
    for (std::size_t call : {1, 512}) {
      SCOPED_TRACE(std::string(c.label) + ", calls of " + std::to_string(call));
      const auto out = renderAll(c.data, 44100, call);
      EXPECT_NEAR(static_cast<double>(out.frames()), c.seconds * 44100, 1.0);
    }
  }
}

// Stretches played back to back, one of them sounding and the others silent, between two
// silent stretches: the sounding one's output is its frames through the filter, rung in and
// out in full. A linear-phase filter keeps a pulse's area and its centre, so the area tells
// the stretch's length and the centre where it lies: each stretch must last its frames at its
// own rate and start where the ones before it ended, whatever their rates.
TEST(ResamplerTest, EveryStretchKeepsItsLengthAndPlaceAcrossChangesOfRate) {
  struct Stretch {
    std::uint32_t rateHz;  // 1,000,000: a type 1 block at time constant FFh
    std::size_t frames;
  };
  struct Case {
    const char* label;
    std::vector<Stretch> stretches;
  };
  const Case cases[] = {
      {"1 MHz, then 4000 Hz", {{1000000, 1000}, {4000, 200}}},
      {"fast to slow", {{96000, 5000}, {8000, 800}}},
      {"slow to fast", {{8000, 400}, {1000000, 20000}}},
      {"equal rates", {{22050, 500}, {22050, 300}}},
      {"a stretch of 50 frames", {{8000, 200}, {11025, 50}, {8000, 200}}},
      {"a stretch of one frame at 1 MHz", {{22050, 300}, {1000000, 1}, {7000, 300}}},
      {"back and forth", {{1000000, 3000}, {5000, 100}, {1000000, 3000}, {48000, 300}}},
  };
  constexpr int outputRate = 44100;
  constexpr std::uint8_t sounding = 0xC0;
  const double level = s(sounding) / 32768.0;
  for (const auto& c : cases) {
    for (std::size_t k = 0; k < c.stretches.size(); ++k) {
      Blocks blocks;
      blocks.newVoice(8000, 8, 1, 0, std::vector<std::uint8_t>(400, 0x80));
      double start = 400 * outputRate / 8000.0;  // where stretch k starts, in output frames
      for (std::size_t j = 0; j < c.stretches.size(); ++j) {
        const std::vector<std::uint8_t> samples(c.stretches[j].frames, j == k ? sounding : 0x80);
        if (c.stretches[j].rateHz == 1000000) {
          blocks.voice(0xFF, 0, samples);
        } else {
          blocks.newVoice(c.stretches[j].rateHz, 8, 1, 0, samples);
        }
        if (j < k) start += static_cast<double>(c.stretches[j].frames) * outputRate / c.stretches[j].rateHz;
      }
      blocks.newVoice(8000, 8, 1, 0, std::vector<std::uint8_t>(400, 0x80));
      const auto data = blocks.terminator().bytes;
      const double firstPeriod = outputRate / 8000.0;
      const double length = static_cast<double>(c.stretches[k].frames) * outputRate / c.stretches[k].rateHz;
      for (std::size_t call : {1, 512}) {
        SCOPED_TRACE(::testing::Message() << c.label << ", stretch " << k << " sounding, calls of " << call);
        const auto out = pcmtest::channel(renderAll(data, outputRate, call).samples, 2, 0);
        double area = 0, moment = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
          area += out[i];
          moment += out[i] * static_cast<double>(i);
        }
        EXPECT_NEAR(area / level, length, 1.0) << "its length";
        // Each frame sounds over its own period, so the stretch's centre is half its length on
        // from its start; the whole sound lies half a period of the first stretch early, so
        // that it starts on its first frame.
        EXPECT_NEAR(moment / area, start + length / 2 - firstPeriod / 2, 1.0) << "its place";
      }
    }
  }
}

// A tone that goes on across blocks at two rates, repeated by a loop: the changes of rate do
// not click. Each pass lasts its time, and the sound's second difference, which a click or a
// gap makes jump, stays small: where one block's filter hands over to the other's, the band
// that only the faster one passes leaves a trace of about an eighth of the tone's level in
// it, while a restart without the filters' rings dips to nothing and gives the whole level.
TEST(ResamplerTest, AChangeOfRateInsideALoopDoesNotClick) {
  // 200 whole periods in a pass, so the passes join up; the change inside the pass comes at
  // the tone's peak, where a dip would show most.
  constexpr double hz = 500;
  constexpr int outputRate = 48000;
  const auto data = Blocks()
                        .repeat(2)
                        .newVoice(8000, 16, 1, 4, pcmtest::toneBytes({hz}, 8000, 1604))
                        .newVoice(16000, 16, 1, 4, pcmtest::toneBytes({hz}, 16000, 3192, 0.5, 1604 / 8000.0))
                        .repeatEnd()
                        .terminator()
                        .bytes;
  for (std::size_t call : {7, 512}) {
    SCOPED_TRACE(::testing::Message() << "calls of " << call);
    const auto out = pcmtest::channel(renderAll(data, outputRate, call).samples, 2, 0);
    // (The tone ends on a zero crossing, where the last frame may be 0 and is cut off.)
    EXPECT_NEAR(static_cast<double>(out.size()), 3 * 0.4 * outputRate, 2.0);
    // The tone's own second difference peaks at 0.5 * (2 pi hz / rate)^2, about 0.0021.
    const double own = 0.5 * std::pow(2 * std::numbers::pi * hz / outputRate, 2);
    double worst = 0;
    std::size_t worstAt = 0;
    // The first and last few milliseconds hold the start and the end of the sound.
    for (std::size_t i = 200; i + 200 < out.size(); ++i) {
      const double d2 = std::fabs(out[i - 1] - 2.0 * out[i] + out[i + 1]);
      if (d2 > worst) {
        worst = d2;
        worstAt = i;
      }
    }
    EXPECT_LT(worst, 0.15) << "at frame " << worstAt << "; the tone's own is " << own;
    // And it is the tone: beside it, the changes leave little sound of their own.
    const std::size_t n = out.size() - 400;
    const double toneDb = pcmtest::levelDb(out, hz, outputRate, n);
    EXPECT_NEAR(toneDb, halfScaleDb, 0.1);
    for (double other : {2000.0, 3000.0, 4500.0, 6000.0}) {
      EXPECT_LT(pcmtest::levelDb(out, other, outputRate, n) - toneDb, -60) << other << " Hz";
    }
  }
}

// The end of playback is the end of the last frame: the filter's delay is played out (the
// last frames are sound, not cut off), nothing follows it, and the result turns false only
// once all of it has been given.
TEST(ResamplerTest, PlaybackEndsWithTheEndOfTheLastFrame) {
  struct Case {
    double inRate;
    int outRate;
    std::size_t frames;
  };
  const Case cases[] = {{8000, 44100, 800}, {11025, 48000, 3000}, {48000, 44100, 2000}, {22050, 22050, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inRate << " Hz to " << c.outRate << " Hz");
    // A constant level to the end: the last frames must still carry it.
    const auto data = Blocks()
                          .newVoice(static_cast<std::uint32_t>(c.inRate), 8, 1, 0,
                                    std::vector<std::uint8_t>(c.frames, 0xC0))
                          .terminator()
                          .bytes;
    sound::BlockPlayer player(data.data(), data.size(), {});
    sound::StretchMixer resampler(c.outRate);
    const auto expected = static_cast<std::size_t>(std::lround(c.frames * c.outRate / c.inRate));
    std::vector<std::int16_t> out;
    std::int16_t frame[2];
    std::size_t given = 0;
    while (resampler.render(player, frame, 1)) {
      out.insert(out.end(), frame, frame + 2);
      ASSERT_LE(++given, expected + 1) << "sound past the end";
    }
    EXPECT_EQ(frame[0], 0);
    EXPECT_NEAR(static_cast<double>(given), static_cast<double>(expected), 1.0);
    ASSERT_GT(given, 10u);
    // Up to a few source frames before the end the level is all there (within the filter's
    // ripple at an edge): the filter's delay has been played out, not cut off.
    const double period = c.outRate / c.inRate;
    for (double back = 6 * period; back >= 3 * period; back -= 1) {
      const auto at = given - static_cast<std::size_t>(back);
      EXPECT_NEAR(out[2 * at], s(0xC0), 0.1 * s(0xC0)) << "frame " << at << " of " << given;
    }
    EXPECT_FALSE(resampler.render(player, frame, 1)) << "stays ended";
  }
}

TEST(ResamplerTest, OneCallWalksABoundedNumberOfBlocks) {
  // An endless loop of one-sample blocks at the highest rate, each followed by many markers:
  // a call of the output may not walk every block that its samples would need, or the device
  // thread would hold the driver for far longer than the call lasts.
  Blocks blocks;
  blocks.repeat(0xFFFF).voice(0xFF, 0, {0x90});
  for (int i = 0; i < 2000; ++i) blocks.marker(1);
  auto data = blocks.repeatEnd().terminator().bytes;
  std::size_t markers = 0;
  sound::BlockPlayer player(data.data(), data.size(), [&](std::uint16_t) { ++markers; });
  sound::StretchMixer resampler(44100);
  std::vector<std::int16_t> out(2 * 512);
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    markers = 0;
    EXPECT_TRUE(resampler.render(player, out.data(), 512));
    EXPECT_GT(markers, 0u) << "playback moves on from call to call";
    EXPECT_LT(markers, 20000u);
  }
  EXPECT_FALSE(player.ended());
}

TEST(ResamplerTest, OneCallStartsABoundedNumberOfResamplers) {
  // Blocks of a few frames at rates that alternate: each change starts a resampler, and one
  // call starts only so many. The sound still comes whole, later.
  Blocks blocks;
  constexpr int blocksOfEach = 200;
  for (int i = 0; i < blocksOfEach; ++i) {
    blocks.newVoice(8000, 8, 1, 0, {0xA0, 0xA0});
    blocks.newVoice(11025, 8, 1, 0, {0xA0, 0xA0});
  }
  const auto data = blocks.terminator().bytes;
  sound::BlockPlayer player(data.data(), data.size(), {});
  sound::StretchMixer resampler(44100);
  std::vector<std::int16_t> out(2 * 4096);
  ASSERT_TRUE(resampler.render(player, out.data(), 4096));
  const std::size_t sounded =
      std::count_if(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }) / 2;
  const double whole = blocksOfEach * 2 * (44100 / 8000.0 + 44100 / 11025.0);
  EXPECT_LT(static_cast<double>(sounded), whole) << "all of it in one call";
  std::size_t more = sounded;
  bool going = true;
  for (int call = 0; call < 100 && going; ++call) {
    going = resampler.render(player, out.data(), 4096);
    more += std::count_if(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }) / 2;
  }
  EXPECT_FALSE(going);
  EXPECT_NEAR(static_cast<double>(more), whole, 10.0) << "the sound, all of it, over the calls";
}

TEST(ResamplerTest, NothingToPlayEndsAtOnce) {
  auto data = Blocks().marker(3).terminator().bytes;
  sound::BlockPlayer player(data.data(), data.size(), {});
  sound::StretchMixer resampler(44100);
  std::vector<std::int16_t> out(2 * 16, 99);
  EXPECT_FALSE(resampler.render(player, out.data(), 16));
  EXPECT_EQ(out, std::vector<std::int16_t>(2 * 16, 0));
}

// The mix becomes samples as lround of the value times 32768 would make them, clipped: checked at
// every half step of the sample scale and the floats beside it, where a rounding in the wrong
// type or direction would show, and at the values that have no sample.
TEST(ResamplerTest, MixValuesRoundHalfAwayFromZeroAndClip) {
  const auto reference = [](float x) {
    return static_cast<std::int16_t>(
        std::clamp<long>(std::lround(static_cast<double>(x) * 32768.0), -32768, 32767));
  };
  for (int k = -32770; k <= 32770; ++k) {
    const float half = static_cast<float>((k + 0.5) / 32768.0);
    for (const float x :
         {half, std::nextafter(half, -2.0f), std::nextafter(half, 2.0f), static_cast<float>(k / 32768.0)})
      ASSERT_EQ(sound::mixSample(x), reference(x)) << "at " << x;
  }
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float belowHalf = std::nextafter(0.5f / 32768.0f, 0.0f);
  const struct {
    float value;
    std::int16_t sample;
  } cases[] = {{0.0f, 0},       {-0.0f, 0},        {tiny, 0},           {-tiny, 0},          {belowHalf, 0},
               {-belowHalf, 0}, {0.5f / 32768, 1}, {-0.5f / 32768, -1}, {1.0f, 32767},       {-1.0f, -32768},
               {1e30f, 32767},  {-1e30f, -32768},  {INFINITY, 32767},   {-INFINITY, -32768}, {NAN, -32768}};
  for (const auto& c : cases) EXPECT_EQ(sound::mixSample(c.value), c.sample) << "at " << c.value;
}

}  // namespace
