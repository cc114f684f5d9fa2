/*
 * Drives the joiner's byte streams directly, without its command line, and checks when their
 * 4096-byte buffers reach DOS. The target side goes from create and startTarget() through
 * putByte() to flushTarget(), the source side from open and startSource() through getByte().
 * Handles, buffer positions and error flags are globals of the joiner, so each test resets them
 * first, and JoinerRun records the calls.
 */
#include "voxcat/streams.h"

#include <gtest/gtest.h>

#include "common/dos_file.h"
#include "tests/voxcat/joiner_support.h"
#include "voxcat/joiner.h"

namespace {

using vox::DosOperation;
using voxcat::testing::Call;
using voxcat::testing::describe;
using voxcat::testing::Fault;
using voxcat::testing::JoinerRun;

// The sizes asked for, in call order. resultsOf() gives what DOS answered, which differs for a
// short read.
std::vector<std::uint16_t> countsOf(const std::vector<Call>& calls, DosOperation op) {
  std::vector<std::uint16_t> counts;
  for (const auto& c : calls) {
    if (c.operation == op) counts.push_back(c.count);
  }
  return counts;
}

std::vector<std::uint16_t> resultsOf(const std::vector<Call>& calls, DosOperation op) {
  std::vector<std::uint16_t> results;
  for (const auto& c : calls) {
    if (c.operation == op) results.push_back(c.result);
  }
  return results;
}

// A byte pattern that does not repeat within a buffer's length.
int patternByte(std::size_t i) { return static_cast<int>((i * 7 + i / 251) & 0xFF); }

// A failed ASSERT here leaves only this helper, and the calling test goes on.
void startTargetFile(const char* name) {
  voxcat::resetJoiner();
  voxcat::targetHandle = vox::dosCreate(name);
  ASSERT_EQ(vox::dosFailed, 0);
  voxcat::startTarget();
}

// Does not reset the joiner, so that a test can open a second source over what the first one left
// behind.
void openSourceFile(const char* name) {
  voxcat::sourceHandle = vox::dosOpen(name);
  ASSERT_EQ(vox::dosFailed, 0);
  voxcat::startSource();
}

// A buffer is written when the next byte needs room, not when it fills. For 8192 bytes the first
// write comes at byte 4097 and the second from the flush, with no empty write after it.
TEST(OutputStream, WritesFullBuffersLazilyAndTheRestInTheFinalFlush) {
  struct Case {
    std::size_t bytes;
    std::vector<std::uint16_t> writes;
  } cases[] = {
      {1, {1}},          {34, {34}},           {4095, {4095}},          {4096, {4096}},
      {4097, {4096, 1}}, {8192, {4096, 4096}}, {8193, {4096, 4096, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("bytes appended: " + std::to_string(c.bytes));
    JoinerRun run;
    startTargetFile("T.VOC");
    std::string expected;
    // The high bits of the value are not stored.
    for (std::size_t i = 0; i < c.bytes; ++i) {
      // 0x300 sets two bits above the low byte, which must not reach the file.
      voxcat::putByte(static_cast<std::uint16_t>(0x300 | patternByte(i)));
      expected.push_back(static_cast<char>(patternByte(i)));
    }
    voxcat::flushTarget();
    vox::dosClose(voxcat::targetHandle);
    auto writes = countsOf(run.calls(), DosOperation::Write);
    EXPECT_EQ(writes, c.writes) << describe(run.calls());
    EXPECT_EQ(resultsOf(run.calls(), DosOperation::Write), c.writes);
    EXPECT_EQ(run.read("T.VOC"), expected);
    EXPECT_EQ(run.messages(), "");
    EXPECT_EQ(voxcat::writeFailed, 0);
  }
}

TEST(OutputStream, TheByteAfterAFullBufferWritesIt) {
  JoinerRun run;
  startTargetFile("T.VOC");
  for (int i = 0; i < 4096; ++i) voxcat::putByte(1);
  EXPECT_TRUE(countsOf(run.calls(), DosOperation::Write).empty());
  // The buffer is full but unwritten, a state that lasts until another byte or a flush.
  EXPECT_EQ(voxcat::targetFree, 0);
  voxcat::putByte(2);
  EXPECT_EQ(countsOf(run.calls(), DosOperation::Write), std::vector<std::uint16_t>{4096});
  // The new byte is stored after the write, at the start of the emptied buffer, which leaves 4095
  // places free.
  EXPECT_EQ(voxcat::targetNext, 1);
  EXPECT_EQ(voxcat::targetFree, 4095);
  vox::dosClose(voxcat::targetHandle);
}

TEST(OutputStream, FailedWriteIsReportedDropsItsBytesAndTheStreamGoesOn) {
  JoinerRun run;
  run.inject(Fault{DosOperation::Write, 1, 1, vox::dosError::accessDenied});
  startTargetFile("T.VOC");
  for (int i = 0; i < 4097; ++i) voxcat::putByte(0xAA);
  EXPECT_EQ(run.messages(), "Error in writing target file.\n");
  EXPECT_EQ(voxcat::writeFailed, 1);
  // The 4096 bytes are dropped although their write failed, and byte 4097 is kept as the first of
  // the next buffer.
  EXPECT_EQ(voxcat::targetNext, 1);
  voxcat::putByte(0xBB);
  voxcat::flushTarget();  // this one succeeds; the flag stays set
  EXPECT_EQ(voxcat::writeFailed, 1);
  vox::dosClose(voxcat::targetHandle);
  // One 0xAA survives, the byte whose arrival caused the failing write.
  EXPECT_EQ(run.read("T.VOC"), "\xAA\xBB");
  EXPECT_TRUE(voxcat::errorReported);
}

// A short read does not mean the end: 5000 bytes take reads of 4096 and 904, and then one of 0
// that sets the flag.
TEST(InputStream, EndsOnlyAfterAReadThatDeliversNothing) {
  struct Case {
    std::size_t size;
    std::vector<std::uint16_t> reads;  // results of the reads made while taking every byte
  } cases[] = {
      {0, {0}},
      {1, {1, 0}},
      {4095, {4095, 0}},
      {4096, {4096, 0}},
      {5000, {4096, 904, 0}},
      {8192, {4096, 4096, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("source size: " + std::to_string(c.size));
    JoinerRun run;
    std::string content;
    for (std::size_t i = 0; i < c.size; ++i) content.push_back(static_cast<char>(patternByte(i)));
    run.write("S.VOC", content);
    voxcat::resetJoiner();
    openSourceFile("S.VOC");
    std::string got;
    for (std::size_t i = 0; i < c.size; ++i) {
      got.push_back(static_cast<char>(voxcat::getByte()));
      // Checked after each byte, as the flag must stay clear even for the last byte of the source.
      ASSERT_EQ(voxcat::sourceEnded, 0) << "ended early at byte " << i;
    }
    EXPECT_EQ(got, content);
    // The end returns 0, just like a zero byte in the data, so the flag is what tells them apart.
    EXPECT_EQ(voxcat::getByte(), 0);
    EXPECT_EQ(voxcat::sourceEnded, 1);
    EXPECT_EQ(resultsOf(run.calls(), DosOperation::Read), c.reads) << describe(run.calls());
    for (auto count : countsOf(run.calls(), DosOperation::Read)) EXPECT_EQ(count, 4096);
    // Each further request reads again and still finds nothing.
    EXPECT_EQ(voxcat::getByte(), 0);
    EXPECT_EQ(voxcat::sourceEnded, 1);
    EXPECT_EQ(resultsOf(run.calls(), DosOperation::Read).size(), c.reads.size() + 1);
    vox::dosClose(voxcat::sourceHandle);
  }
}

TEST(InputStream, FailedReadsEndTheSourceEachTimeAndTheNextSourceReadsNormally) {
  JoinerRun run;
  run.write("A.VOC", "abc");
  run.write("B.VOC", "xyz");
  // Reads 1 and 2 fail, and read 3, the first one for B.VOC, is past the faults.
  run.inject(Fault{DosOperation::Read, 1, 2, vox::dosError::accessDenied});
  voxcat::resetJoiner();
  openSourceFile("A.VOC");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("failing request " + std::to_string(i + 1));
    // Cleared by hand so that the second failure has to set it again.
    voxcat::sourceEnded = 0;
    EXPECT_EQ(voxcat::getByte(), 0);
    EXPECT_EQ(voxcat::sourceEnded, 1);
  }
  EXPECT_EQ(run.messages(), "Error in reading source file.\nError in reading source file.\n");
  vox::dosClose(voxcat::sourceHandle);

  voxcat::sourceEnded = 0;
  openSourceFile("B.VOC");
  std::string got;
  for (int i = 0; i < 3; ++i) got.push_back(static_cast<char>(voxcat::getByte()));
  EXPECT_EQ(got, "xyz");
  // Taking the last byte is not the end, since no empty read has been made yet.
  EXPECT_EQ(voxcat::sourceEnded, 0);
  vox::dosClose(voxcat::sourceHandle);
}

TEST(InputStream, StartingASourceDropsWhatThePreviousOneLeftBuffered) {
  JoinerRun run;
  run.write("A.VOC", "abcdef");
  run.write("B.VOC", "uvw");
  voxcat::resetJoiner();
  openSourceFile("A.VOC");
  EXPECT_EQ(voxcat::getByte(), 'a');
  // "bcdef" is still in the buffer at this point. If it were kept, the next byte would be 'b'
  // instead of 'u'.
  vox::dosClose(voxcat::sourceHandle);
  openSourceFile("B.VOC");
  EXPECT_EQ(voxcat::getByte(), 'u');
  vox::dosClose(voxcat::sourceHandle);
}

}  // namespace
