#include "voxmake/audio_input.h"
#include "voxmake/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>


namespace {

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

}  // namespace
