#include "voxmake/packs.h"

#include <gtest/gtest.h>

#include "common/voice_format.h"

namespace {

TEST(PacksTest, ARateSnapsToTheNearestTimeConstantOrToNoneOutsideTheirRange) {
  const struct {
    double rateHz;
    int timeConstant;  // -1: none
  } cases[] = {
      {8000, 131},      // 1,000,000 / 125 exactly
      {11025, 165},     // 10989 Hz lies nearer than 11111 Hz
      {11100, 166},     //
      {22050, 211},     // 22222 Hz, not 21739 Hz
      {44100, 233},     // 43478 Hz, not 45455 Hz
      {3906, 0},        // 3906.25 Hz, the lowest
      {3905.9, -1},     //
      {1000000, 255},   // the highest
      {999999, 255},    //
      {1000000.5, -1},  //
      {500000, 254},    //
      {0, -1},          //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateHz << " Hz");
    const auto got = vox::timeConstantOfNearestRate(c.rateHz);
    if (c.timeConstant < 0) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.timeConstant);
    }
  }
}

TEST(PacksTest, EachPackIsJudgedByTheTimeConstantNearestTheRateItWasMadeFor) {
  using voxmake::Format;
  const struct {
    Format format;
    int highestWithin;  // the time constant nearest its rate; the one above it is above
  } cases[] = {{Format::U8, 233}, {Format::Adpcm4, 173}, {Format::Adpcm26, 179}, {Format::Adpcm2, 165}};
  for (const auto& c : cases) {
    SCOPED_TRACE(voxmake::packInfo(c.format).name);
    EXPECT_FALSE(voxmake::aboveMadeFor(c.format, static_cast<std::uint8_t>(c.highestWithin)));
    EXPECT_TRUE(voxmake::aboveMadeFor(c.format, static_cast<std::uint8_t>(c.highestWithin + 1)));
    EXPECT_FALSE(voxmake::aboveMadeFor(c.format, 0));
  }
}

}  // namespace
