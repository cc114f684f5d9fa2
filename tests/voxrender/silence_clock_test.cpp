// The zeros of silence in a one-rate render.
#include "voxrender/silence_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// However a silence is cut into reads, its zeros come to the same count, and a run of
// silences keeps its time line: each ends where its time falls.
TEST(SilenceClockTest, TheZerosDoNotDependOnHowTheSilenceIsRead) {
  const std::vector<std::vector<std::uint64_t>> cuts = {
      {1001}, {1, 1000}, {500, 501}, std::vector<std::uint64_t>(1001, 1)};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.size());
    voxrender::SilenceClock clock(11025);
    std::uint64_t zeros = 0;
    for (auto frames : cut) zeros += clock.add(frames, 5000);
    EXPECT_EQ(zeros, static_cast<std::uint64_t>(std::llround(1001 * 11025.0 / 5000)));
    zeros += clock.add(7, 3000);
    EXPECT_EQ(zeros, static_cast<std::uint64_t>(std::llround((1001 / 5000.0 + 7 / 3000.0) * 11025)));
  }
}

}  // namespace
