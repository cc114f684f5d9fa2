/*
 * Exercises loading, saving and naming voice files against a real 128 KiB buffer in the emulated
 * memory and real files in the test's directory. The fixture allocates the buffer and hooks the
 * DOS layer, so a test sees both the bytes that moved and the size of each transfer. Load tests
 * write a file, set its name and inspect the buffer; save tests build a recording in the buffer
 * and inspect the file. Where a message waits for a key, the key must be queued before the call.
 */
#include "voxdemo/voice_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/voice_format.h"
#include "tests/data/voice_file.h"
#include "tests/voxdemo/program_fixture.h"
#include "voxdemo/services.h"

namespace voxtest {
namespace {

class VoiceBufferTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    voxdemo::voiceBuffer = voxdemo::allocateParagraphs(0x2000);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a null
    // buffer.
    ASSERT_FALSE(voxdemo::voiceBuffer.isNull());
    // Only the second, observing function is set, so the operations themselves run unchanged.
    // Reads record the result, the bytes that really arrived, while writes record the count that
    // was asked for.
    vox::setDosSeam({{}, [this](const vox::DosCallRecord& r) {
                       if (r.operation == vox::DosOperation::Read) reads.push_back(r.result);
                       if (r.operation == vox::DosOperation::Write) writes.push_back(r.count);
                     }});
  }
  void setName(const std::string& name) { std::strcpy(voxdemo::fileName, name.c_str()); }
  std::uint8_t* buffer() const { return host::hostPointer(voxdemo::voiceBuffer, voxdemo::voiceBufferBytes); }
  // A file of `size` bytes: the header, then bytes that number their own position.
  std::string fileOf(std::size_t size, std::uint16_t check = 0x1129) const {
    std::string file(size, '\0');
    // Only the low byte is kept. The i / 256 term shifts the pattern by one on each 256-byte page,
    // so byte 32768 is 128 where byte 0 would be 0, and a 32 KiB chunk put in its neighbour's
    // place is noticed. The pattern repeats after 65536 bytes.
    for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<char>(i * 7 + i / 256);
    const std::string header = fixtures::headerWithCheck(0x010A, check);
    // A size below the header's 26 bytes gives a file that holds just the start of the header.
    file.replace(0, std::min(size, header.size()), header.substr(0, std::min(size, header.size())));
    return file;
  }
  // A recording as the driver leaves it: header, one NewVoice block, terminator.
  void putRecording(std::uint32_t blockLength) {
    // The returned address is where the first block goes, directly behind the copied header, so
    // the recording takes 26 + 4 + blockLength + 1 bytes in all.
    auto data = voxdemo::copyHeaderTemplate(voxdemo::voiceBuffer);
    std::string body(blockLength, '\0');
    for (std::uint32_t i = 0; i < blockLength; ++i) body[i] = static_cast<char>(i);
    const std::string recording = fixtures::block(vox::BlockType::NewVoice, body) + fixtures::terminator();
    std::copy(recording.begin(), recording.end(),
              host::hostPointer(data, static_cast<std::uint32_t>(recording.size())));
  }
  std::vector<std::uint16_t> reads, writes;
};

struct LoadCase {
  std::size_t fileSize;
  std::vector<std::uint16_t> reads;
};

// A read shorter than 32768 ends the loop: 40000 bytes come as 32768 + 7232. A file of exactly
// 32768 needs one more read, which returns 0, to find its end. After four full reads the buffer is
// full and no fifth is tried, so 200000 bytes load only their first 131072.
TEST_F(VoiceBufferTest, LoadReadsIn32KChunksAtMostFour) {
  const LoadCase cases[] = {
      {100, {100}},
      {32768, {32768, 0}},
      {40000, {32768, 7232}},
      {131072, {32768, 32768, 32768, 32768}},
      {200000, {32768, 32768, 32768, 32768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSize);
    reads.clear();
    std::memset(buffer(), 0xEE, voxdemo::voiceBufferBytes);
    std::string file = fileOf(c.fileSize);
    writeFile("F.VOC", file);
    setName("F.VOC");
    EXPECT_EQ(voxdemo::loadVoiceFile(voxdemo::voiceBuffer), 1);
    EXPECT_EQ(reads, c.reads);
    std::size_t inBuffer = std::min<std::size_t>(c.fileSize, voxdemo::voiceBufferBytes);
    EXPECT_EQ(std::memcmp(buffer(), file.data(), inBuffer), 0);
    // The fill value right behind the loaded bytes must survive, which shows that nothing was
    // written past them.
    if (inBuffer < voxdemo::voiceBufferBytes) {
      EXPECT_EQ(buffer()[inBuffer], 0xEE);
    }
    EXPECT_EQ(voxdemo::voiceData, voxdemo::voiceBuffer.plus(26));
  }
}

TEST_F(VoiceBufferTest, ShortFileLoadsWithTheRestOfTheHeaderFromBefore) {
  std::memcpy(buffer(), vox::headerTemplate.data(), vox::headerSize);
  vox::writeLe16(buffer() + vox::headerField::dataOffset, 40);  // left from before
  writeFile("S.VOC", "Reso");
  setName("S.VOC");
  EXPECT_EQ(voxdemo::loadVoiceFile(voxdemo::voiceBuffer), 1);
  EXPECT_EQ(std::memcmp(buffer(), "Reso", 4), 0);
  EXPECT_EQ(voxdemo::voiceData, voxdemo::voiceBuffer.plus(40));
  // The first block lies behind the loaded bytes: it is made a terminator.
  EXPECT_EQ(host::peekByte(voxdemo::voiceData), 0);
}

TEST_F(VoiceBufferTest, AFirstBlockBehindTheLoadedBytesIsMadeATerminator) {
  struct Case {
    std::size_t fileSize;
    std::uint16_t dataOffset;
    bool terminated;
  };
  // The first block counts as loaded when its offset is below the smaller of file size and buffer
  // size: 26 in 27 bytes is, 26 in 26 is not, and 65535 is within the 131072 bytes loaded from the
  // longest file. The bytes expected to stay are 182, 181 and 248, none of them zero, so they
  // cannot pass for a terminator.
  for (auto c : {Case{26, 26, true}, Case{27, 26, false}, Case{100, 0xFFFF, true}, Case{100, 99, false},
                 Case{100, 100, true}, Case{200000, 0xFFFF, false}}) {
    SCOPED_TRACE(std::to_string(c.fileSize) + " bytes, data at " + std::to_string(c.dataOffset));
    std::memset(buffer(), 0xEE, voxdemo::voiceBufferBytes);
    std::string file = fileOf(c.fileSize);
    file.replace(vox::headerField::dataOffset, 2, fixtures::le16(c.dataOffset));
    writeFile("F.VOC", file);
    setName("F.VOC");
    ASSERT_EQ(voxdemo::loadVoiceFile(voxdemo::voiceBuffer), 1);
    ASSERT_EQ(voxdemo::voiceData, voxdemo::voiceBuffer.plus(c.dataOffset));
    std::uint8_t first = host::peekByte(voxdemo::voiceData);
    EXPECT_EQ(first, c.terminated ? 0 : static_cast<std::uint8_t>(file[c.dataOffset]));
    // Nothing else in the buffer is touched.
    EXPECT_EQ(std::memcmp(buffer(), file.data(), std::min<std::size_t>(c.dataOffset, c.fileSize)), 0);
  }
}

TEST_F(VoiceBufferTest, WrongCheckWordIsReportedButTheLoadCounts) {
  writeFile("W.VOC", fileOf(300, 0x1234));
  setName("W.VOC");
  typed.type({keys::space});
  EXPECT_EQ(voxdemo::loadVoiceFile(voxdemo::voiceBuffer), 1);
  EXPECT_EQ(row(15), "Wrong voice file format");
  // The queued space must have been used up, which shows that the message waited for a key.
  EXPECT_EQ(typed.left(), 0u);
}

TEST_F(VoiceBufferTest, LoadFailuresLeaveTheFlagsAsTheyWere) {
  voxdemo::voiceReady = 1;
  setName("NONE.VOC");
  typed.type({keys::space});
  EXPECT_EQ(voxdemo::loadVoiceFile(voxdemo::voiceBuffer), 0);
  EXPECT_EQ(row(15), "Open file error.");
  EXPECT_EQ(voxdemo::voiceReady, 1);
  // A directory opens here but cannot be read.
  std::filesystem::create_directory(dir_ / "D.VOC");
  setName("D.VOC");
  EXPECT_EQ(voxdemo::loadVoiceFile(voxdemo::voiceBuffer), 0);
  EXPECT_EQ(row(15), "Loading...");
  // Unlike the failed open above, which left voiceReady at 1, a read that fails after a good open
  // clears it. No further message replaces "Loading...", so no key is queued.
  EXPECT_EQ(voxdemo::voiceReady, 0);
}

struct SaveCase {
  std::uint32_t blockLength;
  std::vector<std::uint16_t> writes;
};

TEST_F(VoiceBufferTest, SaveWritesHeaderFirstBlockAndTerminator) {
  const SaveCase cases[] = {
      {100, {131}},
      {32740, {32768, 3}},                         // 32771 bytes in all
      {131046 - 5, {32768, 32768, 32768, 32768}},  // the whole buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockLength);
    writes.clear();
    putRecording(c.blockLength);
    setName("REC.VOC");
    voxdemo::saveVoiceFile(voxdemo::voiceBuffer);
    EXPECT_EQ(writes, c.writes);
    std::string saved = readFile("REC.VOC");
    std::uint32_t total = 26 + 4 + c.blockLength + 1;
    // Fatal on purpose: the comparison below reads total bytes from saved and would run past a
    // shorter file.
    ASSERT_EQ(saved.size(), total);
    EXPECT_EQ(std::memcmp(saved.data(), buffer(), total), 0);
    EXPECT_EQ(saved.back(), '\0');
  }
}

TEST_F(VoiceBufferTest, SaveNeverReadsPastTheBuffer) {
  putRecording(100);
  // A first block far longer than the buffer.
  vox::writeBlockLength(buffer() + vox::headerSize + 1, 0x01FFFF);
  setName("BIG.VOC");
  typed.type({keys::space});
  voxdemo::saveVoiceFile(voxdemo::voiceBuffer);
  EXPECT_EQ(readFile("BIG.VOC").size(), voxdemo::voiceBufferBytes);
  EXPECT_EQ(row(15), "Error in write file.");
  EXPECT_EQ(host::memoryFaults(), 0u);
}

TEST_F(VoiceBufferTest, SaveToADirectoryThatCannotBeCreated) {
  putRecording(100);
  setName("NODIR/REC.VOC");
  typed.type({keys::space});
  voxdemo::saveVoiceFile(voxdemo::voiceBuffer);
  EXPECT_EQ(row(15), "Error in creating file.");
  EXPECT_TRUE(writes.empty());
}

TEST_F(VoiceBufferTest, SaveThatFallsShortStopsWriting) {
  putRecording(70000);
  setName("FULL.VOC");
  // This replaces both of the fixture's functions, so the write recording is repeated here. An
  // error code makes the operation fail, and nullopt lets it through. The 70031 bytes would need
  // writes of 32768, 32768 and 4495; only the first may be tried.
  vox::setDosSeam({[](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
                     if (op == vox::DosOperation::Write) return vox::dosError::accessDenied;
                     return std::nullopt;
                   },
                   [this](const vox::DosCallRecord& r) {
                     if (r.operation == vox::DosOperation::Write) writes.push_back(r.count);
                   }});
  typed.type({keys::space});
  voxdemo::saveVoiceFile(voxdemo::voiceBuffer);
  EXPECT_EQ(writes, (std::vector<std::uint16_t>{32768}));
  EXPECT_EQ(row(15), "Error in write file.");
}

TEST_F(VoiceBufferTest, CancelledNameLeavesTheEarlierName) {
  setName("OLD.VOC");
  typed.typeText("NEW");
  typed.type({keys::esc});
  EXPECT_EQ(voxdemo::askFileName(), 0);
  EXPECT_STREQ(voxdemo::fileName, "OLD.VOC");
  // The next prompt starts with the earlier name; typing replaces it from its first character.
  typed.typeText("NEW");
  typed.type({keys::enter});
  EXPECT_EQ(voxdemo::askFileName(), 1);
  // The name was typed without an extension, so the prompt has added .VOC.
  EXPECT_STREQ(voxdemo::fileName, "NEW.VOC");
}

}  // namespace
}  // namespace voxtest
