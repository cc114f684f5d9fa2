/*
 * Checks the model of real-mode memory: segment and offset addressing, byte and word access, the
 * count of refused accesses, and the DOS allocator. Segments and allocation sizes are in
 * paragraphs of 16 bytes, and power-on before each test gives it an empty arena and a zero fault
 * count.
 */
#include "host/real_memory.h"

#include <gtest/gtest.h>

#include "host/power_on.h"

namespace {

class RealMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { host::powerOn(); }
  void TearDown() override { host::powerOn(); }
};

TEST_F(RealMemoryTest, SegmentArithmeticReachesTheSecondHalfOfALargeBlock) {
  // 0x2000 paragraphs are 128 KB, more than one segment's offsets can reach. Adding 0x1000 to the
  // segment moves on by 65536 bytes, which is why the byte poked there appears at index 65536.
  auto block = host::dosAllocate(0x2000);
  ASSERT_FALSE(block.failed);
  host::FarPtr first{block.segment, 0xFFFF};
  host::FarPtr second{static_cast<std::uint16_t>(block.segment + 0x1000), 0};
  EXPECT_EQ(second.linear(), first.linear() + 1);
  host::pokeByte(second, 0x5A);
  EXPECT_EQ(host::hostPointer({block.segment, 0}, 131072)[65536], 0x5A);
  // Offset arithmetic wraps within the segment, as on the 8086.
  EXPECT_EQ(first.plus(1), (host::FarPtr{block.segment, 0}));
}

TEST_F(RealMemoryTest, AccessesOutsideTheMegabyteAreRefused) {
  host::FarPtr top{0xFFFF, 0x0010};  // linear 100000h, just past the end
  host::pokeByte(top, 1);
  EXPECT_EQ(host::peekByte(top), 0);
  // F000:FFFF is linear FFFFFh, the last byte of the megabyte, so one byte fits and two do not.
  EXPECT_EQ(host::hostPointer({0xF000, 0xFFFF}, 2), nullptr);
  EXPECT_NE(host::hostPointer({0xF000, 0xFFFF}, 1), nullptr);
  host::atomicPokeWord({0x1000, 1}, 7);  // odd address
  // The four are the poke, the peek, the two-byte pointer and the odd atomic store; the one-byte
  // pointer is no fault.
  EXPECT_EQ(host::memoryFaults(), 4u);
}

TEST_F(RealMemoryTest, WordsAreLittleEndianAndAtomicWordsAgree) {
  host::FarPtr at{host::programDataSegment, 0x10};
  host::pokeWord(at, 0x1234);
  EXPECT_EQ(host::peekByte(at), 0x34);
  EXPECT_EQ(host::atomicPeekWord(at), 0x1234);
  host::atomicPokeWord(at, 0xFFFF);
  EXPECT_EQ(host::peekWord(at), 0xFFFF);
  // The atomic store lands low byte first, where the byte accesses find it.
  host::atomicPokeWord(at, 0xABCD);
  EXPECT_EQ(host::peekByte(at), 0xCD);
  EXPECT_EQ(host::peekByte(at.plus(1)), 0xAB);
}

TEST_F(RealMemoryTest, ArenaGrantsFreesAndRefusesWhenFull) {
  auto image = host::dosAllocate(256);
  auto buffer = host::dosAllocate(0x2000);
  ASSERT_FALSE(image.failed);
  ASSERT_FALSE(buffer.failed);
  // The second block may not overlap the first, which is 256 paragraphs long.
  EXPECT_GE(buffer.segment, image.segment + 256);
  EXPECT_EQ(host::paragraphsInUse(), 256u + 0x2000u);
  auto huge = host::dosAllocate(0xFFFF);  // more than conventional memory holds
  EXPECT_TRUE(huge.failed);
  EXPECT_EQ(huge.errorCode, 8);
  EXPECT_GT(huge.largestFree, 0x2000);
  EXPECT_TRUE(host::dosFree(buffer.segment));
  // Freeing the same segment twice is reported as a failure and must not disturb the count of
  // paragraphs in use.
  EXPECT_FALSE(host::dosFree(buffer.segment));
  EXPECT_TRUE(host::dosFree(image.segment));
  EXPECT_EQ(host::paragraphsInUse(), 0u);
  // Freed room is used again, and an empty block is a block of its own.
  auto again = host::dosAllocate(0x2000);
  auto empty = host::dosAllocate(0);
  // The image's 256 paragraphs alone are too small for this request, so starting there shows that
  // neighbouring free blocks were joined.
  EXPECT_EQ(again.segment, image.segment);
  EXPECT_FALSE(empty.failed);
  EXPECT_NE(empty.segment, again.segment);
}

TEST_F(RealMemoryTest, ArenaIsAboutSixHundredKilobytes) {
  std::uint32_t total = 0;
  while (true) {
    auto block = host::dosAllocate(0x1000);
    if (block.failed) break;
    total += 0x1000;
  }
  // Blocks of 64 KB are taken until one is refused, so total is rounded down to that step: between
  // 8 and 10 blocks pass.
  EXPECT_GE(total * 16, 512u * 1024);
  EXPECT_LE(total * 16, 640u * 1024);
}

}  // namespace
