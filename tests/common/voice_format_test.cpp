/*
 * Checks the voice file header and the byte order of its numbers. The ready-made header template
 * serves as the common sample: it is parsed as a whole and also read field by field through the
 * offset constants, so the two views must agree.
 */
#include "common/voice_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VersionCheckWord, KnownVersions) {
  struct Case {
    std::uint16_t version, check;
  } cases[] = {{0x010A, 0x1129}, {0x0000, 0x1233}, {0x1233, 0x0000}, {0x1234, 0xFFFF}};
  for (auto c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(vox::versionCheckWord(c.version), c.check);
  }
}

TEST(HeaderTemplate, ParsesAsTheSystemsHeader) {
  auto header = vox::VoiceFileHeader::parse(vox::headerTemplate.data());
  // The magic is 19 characters of text followed by the byte 0x1A, so the text is compared without
  // its last byte.
  EXPECT_EQ(std::string(header.magic.begin(), header.magic.begin() + 19), "Resonant Voice File");
  EXPECT_EQ(header.magic[19], 0x1A);
  EXPECT_EQ(header.dataOffset, 26);
  EXPECT_EQ(header.version, 0x010A);
  EXPECT_EQ(header.check, 0x1129);
  EXPECT_TRUE(header.checkMatches());
}

TEST(BlockLength, LowByteFirstUpTo24Bits) {
  // Arguments run from low to high byte: 0x42 + (0x1F << 8) = 0x1F42. The largest length is
  // 0xFFFFFF.
  EXPECT_EQ(vox::blockLength(0x42, 0x1F, 0x00), 0x1F42u);
  EXPECT_EQ(vox::blockLength(0xFF, 0xFF, 0xFF), 0xFFFFFFu);
  EXPECT_EQ(vox::blockLength(0, 0, 0x10), 0x100000u);
}

TEST(LittleEndian, FieldsAreWrittenAndReadLowByteFirst) {
  std::uint8_t bytes[4] = {};
  vox::writeLe16(bytes, 0xBEEF);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(bytes[1], 0xBE);
  EXPECT_EQ(vox::readLe16(bytes), 0xBEEF);
  vox::writeLe24(bytes, 0x123456);
  EXPECT_EQ(bytes[0], 0x56);
  EXPECT_EQ(bytes[2], 0x12);
  EXPECT_EQ(vox::readLe24(bytes), 0x123456u);
  // Fills the fourth byte with 0xFE, so the 24-bit read at the end would show it if it read too
  // far.
  vox::writeLe32(bytes, 0xFEDCBA98);
  EXPECT_EQ(bytes[0], 0x98);
  EXPECT_EQ(bytes[3], 0xFE);
  EXPECT_EQ(vox::readLe32(bytes), 0xFEDCBA98u);
  EXPECT_EQ(vox::readLe24(bytes), 0xDCBA98u) << "the fourth byte is not part of a 24-bit field";
}

TEST(HeaderFields, OffsetsReadTheTemplate) {
  const std::uint8_t* bytes = vox::headerTemplate.data();
  EXPECT_EQ(vox::readLe16(bytes + vox::headerField::dataOffset), vox::headerSize);
  EXPECT_EQ(vox::readLe16(bytes + vox::headerField::version), 0x010A);
  EXPECT_EQ(vox::readLe16(bytes + vox::headerField::check), 0x1129);
  // Start plus size minus one is the last byte of the magic, so a wrong offset or size would miss
  // the 0x1A.
  EXPECT_EQ(bytes[vox::headerField::magic + vox::headerField::magicSize - 1], 0x1A);
}

}  // namespace
