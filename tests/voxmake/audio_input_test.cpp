/*
 * Checks how float levels become unsigned 8-bit samples, first against fixed expectations for
 * voiceSample, then by running one set of levels through Conversion and voiceSample and comparing
 * both with vox::unsigned8Sample. The two routes must agree value for value, clipping and NaN
 * included.
 */
#include "voxmake/audio_input.h"
#include "voxmake/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/voice_format.h"


namespace {

// A level scales by 128 around a midpoint of 128: 0.99 gives 254.72, so 255, while 1.0 would give
// 256 and is clipped.
TEST(VoiceSampleTest, RoundsToTheNearestStepClipsAndTakesNoNumberAsSilence) {
  const struct {
    float value;
    int sample;
  } cases[] = {{0.0f, 128},  {1.0f / 128, 129}, {0.6f / 128, 129},    {0.4f / 128, 128},
               {-1.0f, 0},   {-1.5f, 0},        {0.99f, 255},         {1.0f, 255},
               {1e30f, 255}, {-1e30f, 0},       {std::nanf(""), 128}, {-0.6f / 128, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    EXPECT_EQ(voxmake::voiceSample(c.value), c.sample);
  }
}

// The samples the maker writes round as the format's one rounding does, the recorder's too.
TEST(VoiceSampleTest, TheConversionRoundsAsTheFormatsOneRounding) {
  std::vector<float> levels;
  for (int step = -300; step <= 300; ++step) {
    levels.push_back(static_cast<float>(step) / 256);  // whole and half steps
    levels.push_back(static_cast<float>(step) / 256 + 0.001f);
  }
  levels.push_back(std::nanf(""));
  voxmake::Conversion conversion(1, voxmake::Channel::Mix, 8000, 8000, 1.0);
  std::vector<std::uint8_t> made;
  conversion.take(levels.data(), levels.size(),
                  [&](const std::uint8_t* samples, std::size_t count) { made.insert(made.end(), samples, samples + count); });
  // The loop below indexes made by level, so the counts must match: take alone has to deliver 1203
  // samples, with no closing call.
  ASSERT_EQ(made.size(), levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(made[i], vox::unsigned8Sample(levels[i])) << levels[i];
    EXPECT_EQ(voxmake::voiceSample(levels[i]), vox::unsigned8Sample(levels[i])) << levels[i];
  }
}

}  // namespace
