// The render's plan: the output's rate, channels and length, and where markers and loops land,
// found by a walk of the block player before anything is written.
#include "voxrender/render_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/data/voice_file.h"

namespace {

using namespace fixtures;

// Plans a bare run of blocks: the terminator is added here, and no file header goes before them.
// The bytes sit in a static vector, so they outlive the call, but the next call overwrites them.
voxrender::RenderPlan plan(const std::string& blocks, voxrender::PlanOptions options = {}) {
  static std::vector<std::uint8_t> data;
  data = toBytes(blocks + terminator());
  return voxrender::planRender(data.data(), data.size(), options);
}

struct RateCase {
  const char* label;
  std::string blocks;
  // 0 leaves the rate to be taken from the blocks.
  int rateOption;
  int rateHz;
  int channels;
  bool resample;
  std::uint64_t frames;
};

TEST(RenderPlanTest, TheOutputTakesTheSoundsRateAndResamplesOnlyWhenRatesDiffer) {
  // A time constant t plays at 1000000 / (256 - t) Hz: 0x9C is 10000, 0xCE 20000, 0x38 5000 and
  // 0xA5 10989 after rounding. With two rates, 100 frames at 10000 Hz become 200 at 20000 Hz, and
  // the other 100 make 300. The 50 silent frames at 5000 Hz last 10 ms, so they count as 100 at
  // 10000 Hz, though no sound is resampled.
  const RateCase cases[] = {
      {"one rate: rounded to the hertz, frame for frame", newVoice(0xA5, 0, 100), 0, 10989, 1, false, 100},
      {"two rates: the highest, resampled", newVoice(0x9C, 0, 100) + newVoice(0xCE, 0, 100), 0, 20000, 1,
       true, 300},
      {"a silence at another rate does not resample", newVoice(0x9C, 0, 100) + silence(50, 0x38), 0, 10000, 1,
       false, 200},
      {"a silence at the sound's rate keeps its length exactly", newVoice(0xA5, 0, 10) + silence(60000, 0xA5),
       0, 10989, 1, false, 60010},
      {"--rate at the file's own rate does not resample", newVoice(0x9C, 0, 100), 10000, 10000, 1, false,
       100},
      {"--rate at another rate resamples", newVoice(0x9C, 0, 100), 20000, 20000, 1, true, 200},
      {"stereo anywhere makes it stereo", newVoice(0x9C, 0, 10) + newVoiceHead(10000, 16, 2, 4, samples(40)),
       0, 10000, 2, false, 20},
      {"silence alone: its own rate", silence(500, 0x38), 0, 5000, 1, false, 500},
      {"nothing to hear: an empty output", marker(1), 0, 8000, 1, false, 0},
      {"a type 9 rate above the driver's fastest plays at 1 MHz", newVoiceHead(4000000, 8, 1, 0, samples(10)),
       0, 1000000, 1, false, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    voxrender::PlanOptions options;
    options.rateHz = c.rateOption;
    const auto p = plan(c.blocks, options);
    EXPECT_EQ(p.outputRateHz, c.rateHz);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.resample, c.resample);
    EXPECT_EQ(p.frames, c.frames);
    EXPECT_FALSE(p.tooLong);
  }
}

// Resampled, a marker lands where its time falls at the output rate.
TEST(RenderPlanTest, MarkersAndLoopsFallAtTheirTimeWhenResampled) {
  const auto p = plan(newVoice(0x38, 0, 100) + marker(1) + repeatBegin(0xFFFF) + newVoice(0xCE, 0, 30) +
                          marker(2) + repeatEnd(),
                      {3, 0, 3600});
  EXPECT_TRUE(p.resample);
  EXPECT_EQ(p.outputRateHz, 20000);
  // A wrong count must stop the test here, for the next lines index the vector.
  ASSERT_EQ(p.markers.size(), 4u);
  EXPECT_EQ(p.markers[0].frame, 400u);  // 100 frames at 5000 Hz: 20 ms
  // The loop's body is 30 frames at the output rate, so marker 2 is listed once a pass: at 430,
  // 460 and 490.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(p.markers[1 + pass].frame, 430u + 30u * pass);
  ASSERT_EQ(p.loops.size(), 1u);
  EXPECT_TRUE(p.loops[0].endless);
  EXPECT_TRUE(p.loops[0].closed);
  EXPECT_EQ(p.loops[0].passes, 3u);
  EXPECT_EQ(p.loops[0].start, 400u);
  // The range covers all the passes, not one: 400 + 3 * 30.
  EXPECT_EQ(p.loops[0].end, 490u);
  EXPECT_EQ(p.frames, 490u);
  EXPECT_EQ(voxrender::samplerLoops(p).size(), 1u);
}

TEST(RenderPlanTest, ALoopTheDataEndsInsideIsNoSamplerLoop) {
  const auto p = plan(repeatBegin(0xFFFF) + newVoice(0x9C, 0, 10));
  ASSERT_EQ(p.loops.size(), 1u);
  EXPECT_FALSE(p.loops[0].closed);
  // With no repeat end, the loop reaches to where the data stops.
  EXPECT_EQ(p.loops[0].end, 10u);
  EXPECT_TRUE(voxrender::samplerLoops(p).empty());
}

TEST(RenderPlanTest, ARenderLongerThanTheLimitIsToldWithItsLength) {
  // 65535 passes of a second: 18 hours.
  const auto p = plan(repeatBegin(65534) + newVoice(0x9C, 0, 10000) + repeatEnd(), {1, 0, 3600});
  // The count is of repeats after the first play, hence 65534 + 1 passes; 0xFFFF would be endless.
  EXPECT_TRUE(p.tooLong);
  EXPECT_TRUE(p.lengthKnown);
  EXPECT_NEAR(p.seconds, 65535.0, 1e-6);
}

}  // namespace
