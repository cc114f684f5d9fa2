#include "common/voice_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VersionCheckWord, KnownVersions) {
  struct Case { std::uint16_t version, check; } cases[] = {
      {0x010A, 0x1129}, {0x0000, 0x1233}, {0x1233, 0x0000}, {0x1234, 0xFFFF}};
  for (auto c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(vox::versionCheckWord(c.version), c.check);
  }
}

TEST(HeaderTemplate, ParsesAsTheSystemsHeader) {
  auto header = vox::VoiceFileHeader::parse(vox::headerTemplate.data());
  EXPECT_EQ(std::string(header.magic.begin(), header.magic.begin() + 19), "Resonant Voice File");
  EXPECT_EQ(header.magic[19], 0x1A);
  EXPECT_EQ(header.dataOffset, 26);
  EXPECT_EQ(header.version, 0x010A);
  EXPECT_EQ(header.check, 0x1129);
  EXPECT_TRUE(header.checkMatches());
}

TEST(BlockLength, LowByteFirstUpTo24Bits) {
  EXPECT_EQ(vox::blockLength(0x42, 0x1F, 0x00), 0x1F42u);
  EXPECT_EQ(vox::blockLength(0xFF, 0xFF, 0xFF), 0xFFFFFFu);
  EXPECT_EQ(vox::blockLength(0, 0, 0x10), 0x100000u);
}

}  // namespace
