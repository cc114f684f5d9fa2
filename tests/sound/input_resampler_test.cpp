#include "sound/resampling/input_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "common/voice_format.h"
#include "tests/sound/tone_level_support.h"

namespace {

constexpr double halfScaleDb = -6.0206;

std::vector<float> tone(double hz, double rateHz, std::size_t frames) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rateHz));
  return out;
}

// What the recording holds, fed in pieces as a device's callbacks give them.
std::vector<float> record(const std::vector<float>& in, double deviceRate, double recordingRate) {
  sound::InputResampler input(deviceRate, recordingRate);
  EXPECT_TRUE(input.ok());
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += 512) {
    const auto& samples = input.convert(in.data() + at, std::min<std::size_t>(512, in.size() - at));
    for (std::uint8_t u : samples) out.push_back((u - 128) / 128.0f);
  }
  return out;
}

// A recording at 11000 Hz from inputs at the common device rates: a tone in its band keeps its
// level, and one above it (7 kHz, which would fold back to 4 kHz) is kept out, in 8-bit
// samples.
TEST(InputResamplerTest, ToneKeepsItsLevelAndWhatWouldAliasStaysOut) {
  struct Case {
    double deviceRate, toneHz, foldsToHz;
  };
  const Case cases[] = {{48000, 7000, 4000}, {44100, 7000, 4000}, {48000, 9500, 1500}, {22050, 6000, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.toneHz << " Hz at " << c.deviceRate << " Hz");
    const auto frames = static_cast<std::size_t>(3 * c.deviceRate);
    const auto above = record(tone(c.toneHz, c.deviceRate, frames), c.deviceRate, 11000);
    EXPECT_NEAR(static_cast<double>(above.size()), frames * 11000 / c.deviceRate, 2000)
        << "the filter holds a little";
    EXPECT_LT(pcmtest::levelDb(above, c.foldsToHz, 11000), halfScaleDb - 80) << "aliased";
    const auto inBand = record(tone(3000, c.deviceRate, frames), c.deviceRate, 11000);
    EXPECT_NEAR(pcmtest::levelDb(inBand, 3000, 11000), halfScaleDb, 0.1);
  }
}

TEST(InputResamplerTest, AtTheRecordingsOwnRateSamplesPassUnchanged) {
  std::vector<float> in;
  for (int u = 0; u < 256; ++u) in.push_back((u - 128) / 128.0f);
  sound::InputResampler input(11000, 11000);
  const auto& out = input.convert(in.data(), in.size());
  ASSERT_EQ(out.size(), in.size());
  for (int u = 0; u < 256; ++u) EXPECT_EQ(out[static_cast<std::size_t>(u)], u) << u;
}

// Half a step rounds away from silence, as the maker rounds its samples: the same level is the
// same byte whether it was recorded or made.
TEST(InputResamplerTest, HalfAStepRoundsAwayFromSilenceAsTheMakerRounds) {
  const std::vector<float> in = {0.5f / 128, -0.5f / 128, 1.5f / 128, 2.5f / 128, -2.5f / 128, 126.5f / 128};
  const std::vector<std::uint8_t> expected = {129, 127, 130, 131, 125, 255};
  sound::InputResampler input(11000, 11000);
  const auto& out = input.convert(in.data(), in.size());
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), expected);
}

TEST(InputResamplerTest, SamplesRoundToTheNearestStepAndClipAtFullScale) {
  struct Case {
    float in;
    std::uint8_t out;
  };
  const Case cases[] = {{0.0f, 128},
                        {0.5f, 192},
                        {-0.5f, 64},
                        {-1.0f, 0},
                        {1.0f, 255},
                        {2.0f, 255},
                        {-3.0f, 0},
                        {1.4f / 128, 129},
                        {1.6f / 128, 130},
                        {-1.6f / 128, 126},
                        {std::numeric_limits<float>::infinity(), 255},
                        {std::numeric_limits<float>::quiet_NaN(), 128}};
  for (const Case& c : cases) EXPECT_EQ(vox::unsigned8Sample(c.in), c.out) << c.in;
}

}  // namespace
