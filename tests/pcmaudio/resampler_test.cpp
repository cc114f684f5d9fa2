#include "pcmaudio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/pcmaudio/voice_blocks_support.h"

namespace {

using pcmtest::Blocks;

// Renders all of `data` at `outputRate` in calls of `callFrames`, until the resampler says the
// playback has ended (and a little beyond, to check that silence follows).
std::vector<std::int16_t> renderAll(const std::vector<std::uint8_t>& data, int outputRate,
                                    std::size_t callFrames, std::size_t* endedAt = nullptr) {
  pcmaudio::BlockPlayer player(data.data(), data.size(), {});
  pcmaudio::Resampler resampler(outputRate);
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(callFrames);
  for (int calls = 0; calls < 100000; ++calls) {
    const bool more = resampler.render(player, buffer.data(), callFrames);
    out.insert(out.end(), buffer.begin(), buffer.end());
    if (!more) break;
  }
  // Trim the silence after the end; the test data holds no zero samples.
  std::size_t end = out.size();
  while (end > 0 && out[end - 1] == 0) --end;
  if (endedAt != nullptr) *endedAt = end;
  out.resize(end);
  return out;
}

std::int16_t s(std::uint8_t u) { return static_cast<std::int16_t>((u - 128) * 256); }

TEST(ResamplerTest, SameRatePassesSamplesThrough) {
  // Time constant 0 gives 3906.25 Hz.
  auto data = Blocks().voice(0, 0, {0x10, 0x90, 0xF0, 0x30}).terminator().bytes;
  for (std::size_t call : {1, 3, 512}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(renderAll(data, 3906, call).size(), 4u);
  }
  auto exact = Blocks().newVoice(8000, 8, 1, 0, {0x10, 0x90, 0xF0, 0x30}).terminator().bytes;
  EXPECT_EQ(renderAll(exact, 8000, 5), (std::vector<std::int16_t>{s(0x10), s(0x90), s(0xF0), s(0x30)}));
}

TEST(ResamplerTest, UpsamplingInterpolatesBetweenNeighbours) {
  auto data = Blocks().newVoice(11025, 8, 1, 0, {0x10, 0x90, 0x50}).terminator().bytes;
  const std::vector<std::int16_t> expected = {s(0x10), -20480, -12288,  -4096,   s(0x90), 0,
                                              -4096,   -8192,  s(0x50), s(0x50), s(0x50), s(0x50)};
  for (std::size_t call : {1, 5, 512}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(renderAll(data, 44100, call), expected);
  }
}

TEST(ResamplerTest, StereoIsMixedToItsMean) {
  auto data =
      Blocks().newVoice(8000, 16, 2, 4, {0x00, 0x10, 0x00, 0x30, 0x00, 0xF0, 0x00, 0xE0}).terminator().bytes;
  EXPECT_EQ(renderAll(data, 8000, 4), (std::vector<std::int16_t>{0x2000, -0x1800}));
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
  };
  for (const auto& c : cases) {
    for (std::size_t call : {1, 512}) {
      SCOPED_TRACE(std::string(c.label) + ", calls of " + std::to_string(call));
      const auto out = renderAll(c.data, 44100, call);
      EXPECT_NEAR(static_cast<double>(out.size()), c.seconds * 44100, 2.0);
    }
  }
}

// Stretches of rising levels, one level each, played back to back: the output frames at or
// above one level and below the next are the ones that stretch's frames sound in, its last
// frame leaning towards the next level. Each stretch must last its frames at its own rate,
// whatever rate came before it.
TEST(ResamplerTest, EveryStretchKeepsItsLengthAcrossChangesOfRate) {
  struct Stretch {
    std::uint32_t rateHz;  // 1,000,000: a type 1 block at time constant FFh
    std::size_t frames;
  };
  struct Case {
    const char* label;
    std::vector<Stretch> stretches;
  };
  const Case cases[] = {
      {"1 MHz, then 10 Hz", {{1000000, 1000}, {10, 20}}},
      {"fast to slow", {{96000, 5000}, {8000, 800}}},
      {"slow to fast", {{8000, 400}, {1000000, 20000}}},
      {"equal rates", {{22050, 500}, {22050, 300}}},
      {"a stretch of one frame", {{8000, 200}, {11025, 1}, {8000, 200}}},
      {"one frame at 1 MHz between", {{44100, 100}, {1000000, 1}, {10, 2}}},
      {"back and forth", {{1000000, 3000}, {5000, 100}, {1000000, 3000}, {10, 3}}},
  };
  const std::uint8_t levels[] = {0x20, 0x50, 0xB0, 0xE0};
  constexpr int outputRate = 44100;
  for (const auto& c : cases) {
    Blocks blocks;
    for (std::size_t k = 0; k < c.stretches.size(); ++k) {
      const std::vector<std::uint8_t> samples(c.stretches[k].frames, levels[k]);
      if (c.stretches[k].rateHz == 1000000) {
        blocks.voice(0xFF, 0, samples);
      } else {
        blocks.newVoice(c.stretches[k].rateHz, 8, 1, 0, samples);
      }
    }
    const auto data = blocks.terminator().bytes;
    for (std::size_t call : {1, 512}) {
      SCOPED_TRACE(std::string(c.label) + ", calls of " + std::to_string(call));
      const auto out = renderAll(data, outputRate, call);
      for (std::size_t k = 0; k < c.stretches.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "stretch " << k);
        const bool last = k + 1 == c.stretches.size();
        const auto sounded = std::count_if(out.begin(), out.end(), [&](std::int16_t v) {
          return v >= s(levels[k]) && (last || v < s(levels[k + 1]));
        });
        const double expected =
            static_cast<double>(c.stretches[k].frames) * outputRate / c.stretches[k].rateHz;
        EXPECT_NEAR(static_cast<double>(sounded), expected, 1.0);
      }
    }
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
  pcmaudio::BlockPlayer player(data.data(), data.size(), [&](std::uint16_t) { ++markers; });
  pcmaudio::Resampler resampler(44100);
  std::vector<std::int16_t> out(512);
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    markers = 0;
    EXPECT_TRUE(resampler.render(player, out.data(), out.size()));
    if (call == 0) {
      EXPECT_EQ(out[0], s(0x90));
    }
    EXPECT_GT(markers, 0u) << "playback moves on from call to call";
    EXPECT_LT(markers, 20000u);
  }
  EXPECT_FALSE(player.ended());
}

TEST(ResamplerTest, NothingToPlayEndsAtOnce) {
  auto data = Blocks().marker(3).terminator().bytes;
  pcmaudio::BlockPlayer player(data.data(), data.size(), {});
  pcmaudio::Resampler resampler(44100);
  std::vector<std::int16_t> out(16, 99);
  EXPECT_FALSE(resampler.render(player, out.data(), out.size()));
  EXPECT_EQ(out, std::vector<std::int16_t>(16, 0));
}

}  // namespace
