#include "pcmaudio/recorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/voice_format.h"

namespace {

std::uint32_t lengthOf(const std::vector<std::uint8_t>& at) { return vox::readLe24(at.data() + 1); }

// The block at the start of `room` is one NewVoice block of `samples` and a terminator.
void expectRecording(const std::vector<std::uint8_t>& room, const std::vector<std::uint8_t>& samples,
                     std::uint8_t timeConstant) {
  ASSERT_GE(room.size(), 7 + samples.size());
  EXPECT_EQ(room[0], 1);
  EXPECT_EQ(lengthOf(room), 2 + samples.size());
  EXPECT_EQ(room[4], timeConstant);
  EXPECT_EQ(room[5], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(room.begin() + 6, room.begin() + 6 + static_cast<long>(samples.size())),
            samples);
  EXPECT_EQ(room[6 + samples.size()], 0);
}

TEST(RecorderTest, TimeConstantForARate) {
  const struct {
    std::uint32_t rate;
    std::uint8_t timeConstant;
  } cases[] = {{11000, 0xA5}, {10000, 0x9C}, {5000, 0x38},   {22050, 0xD3},  {3906, 0},
               {100, 0},      {0, 0},        {1000000, 255}, {2000000, 255}, {44100, 0xE9}};
  for (auto c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(vox::timeConstantOfNearestPeriod(c.rate), c.timeConstant);
  }
}

TEST(RecorderTest, BlockIsWellFormedAfterEveryBatchAndStopsAtTheRoom) {
  std::vector<std::uint8_t> room(7 + 5 + 3, 0xEE);
  pcmaudio::Recorder recorder;
  ASSERT_TRUE(recorder.start(room.data(), 12, 11000));
  expectRecording(room, {}, 0xA5);
  EXPECT_TRUE(recorder.append(std::vector<std::uint8_t>{1, 2}.data(), 2));
  expectRecording(room, {1, 2}, 0xA5);
  EXPECT_TRUE(recorder.append(nullptr, 0));
  // Only three of these fit: the room is full and the recording says so.
  EXPECT_FALSE(recorder.append(std::vector<std::uint8_t>{3, 4, 5, 6}.data(), 4));
  expectRecording(room, {1, 2, 3, 4, 5}, 0xA5);
  EXPECT_TRUE(recorder.full());
  EXPECT_FALSE(recorder.append(std::vector<std::uint8_t>{7}.data(), 1));
  expectRecording(room, {1, 2, 3, 4, 5}, 0xA5);
  // Nothing beyond the room was touched.
  EXPECT_EQ(std::vector<std::uint8_t>(room.begin() + 12, room.end()), std::vector<std::uint8_t>(3, 0xEE));
}

TEST(RecorderTest, RoomTooSmallForTheBlockIsRefused) {
  std::vector<std::uint8_t> room(8, 0xEE);
  pcmaudio::Recorder recorder;
  EXPECT_FALSE(recorder.start(room.data(), 6, 11000));
  EXPECT_EQ(room, std::vector<std::uint8_t>(8, 0xEE));
  EXPECT_FALSE(recorder.append(room.data(), 1));
  // Exactly the overhead: an empty block that is full from the start.
  ASSERT_TRUE(recorder.start(room.data(), 7, 11000));
  EXPECT_TRUE(recorder.full());
  expectRecording(room, {}, 0xA5);
  EXPECT_EQ(room[7], 0xEE);
}

}  // namespace
