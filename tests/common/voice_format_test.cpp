/*
 * Pins down the voice file format's arithmetic: the header and its check word, little-endian
 * fields, time constants, packing and the conversion to 8-bit samples. Expected values are mostly
 * literals, so a change to a helper shows up even where its reader and writer still agree with
 * each other. The time constant tests instead work out the boundaries between neighbouring codes
 * and try each whole rate from the lowest code to the highest.
 */
#include "common/voice_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(VersionCheckWord, KnownVersions) {
  // The check word is the version's complement plus 0x1234, kept to 16 bits. For 0x010A that is
  // 0xFEF5 + 0x1234 = 0x11129, which leaves 0x1129; for 0x1234 the sum is 0xFFFF with no carry.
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
  // The magic has 20 bytes: 19 of text, compared here, and the closing 0x1A, compared on its own
  // below.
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
  // magicSize counts the closing 0x1A, so the last byte of the field is that one and not the final
  // letter.
  EXPECT_EQ(bytes[vox::headerField::magic + vox::headerField::magicSize - 1], 0x1A);
}

// Both rules give back every time constant from its own rate (in whole hertz, as the recorder
// is asked for it). Between two neighbours they differ: the nearest period's boundary is the
// rate of the period 255.5 - t (a half period rounds up), below the halfway rate where the
// nearest rate's lies, so the rates between the two take t + 1 by the period and t by the
// rate, and only those.
TEST(TimeConstant, TheNearestPeriodAndTheNearestRateDifferOnlyBetweenTheirBoundaries) {
  std::vector<std::uint32_t> differing;
  for (int t = 0; t <= 255; ++t) {
    SCOPED_TRACE(t);
    const auto code = static_cast<std::uint8_t>(t);
    const double rate = vox::timeConstantRateHz(code);
    // The exact rate is 1000000 / (256 - t) and seldom whole: code 0 gives 3906.25 Hz, which is
    // asked for as 3906 and must still come back as 0.
    EXPECT_EQ(vox::timeConstantOfNearestPeriod(static_cast<std::uint32_t>(std::lround(rate))), code);
    EXPECT_EQ(vox::timeConstantOfNearestRate(std::round(rate)), code);
    // Code 255 has no faster neighbour, and t + 1 would wrap round to 0 in the cast.
    if (t == 255) break;
    const double next = vox::timeConstantRateHz(static_cast<std::uint8_t>(t + 1));
    // For t = 51 the rates are about 4878.05 and 4901.96 Hz. The period boundary is 1000000 /
    // 204.5, about 4889.98, and the rate boundary about 4890.005. So 4890 Hz lies between them and
    // takes 52 by the period but 51 by the rate.
    const double periodBoundary = 1000000.0 / (255.5 - t);
    const double rateBoundary = (rate + next) / 2;
    ASSERT_LT(periodBoundary, rateBoundary);
    // Rounding the start up and cutting the end down keeps to whole rates between the two codes. A
    // rate that is itself whole, such as 500000 Hz, is visited from both sides and expects the
    // same code each time.
    for (auto hz = static_cast<std::uint32_t>(std::ceil(rate)); hz <= static_cast<std::uint32_t>(next); ++hz) {
      const std::uint8_t byPeriod = vox::timeConstantOfNearestPeriod(hz);
      const std::uint8_t byRate = vox::timeConstantOfNearestRate(hz).value_or(0);
      ASSERT_EQ(byPeriod, hz <= periodBoundary ? t : t + 1) << hz << " Hz";
      ASSERT_EQ(byRate, hz <= rateBoundary ? t : t + 1) << hz << " Hz";
      if (byPeriod != byRate) differing.push_back(hz);
    }
  }
  // Must stop the test when it fails, because front() of an empty vector is undefined.
  ASSERT_FALSE(differing.empty());
  EXPECT_EQ(differing.front(), 4890u);
  EXPECT_EQ(vox::timeConstantOfNearestPeriod(4890), 52);
  EXPECT_EQ(vox::timeConstantOfNearestRate(4890), 51);
}

TEST(TimeConstant, RatesOutsideTheCodedOnes) {
  // Outside the coded range the period rule clamps to 0 or 255, while the rate rule gives no
  // answer. 3906 Hz still counts as inside although code 0 is really 3906.25 Hz; 3905 does not.
  const struct {
    std::uint32_t hz;
    int byPeriod;
    int byRate;  // -1: none
  } cases[] = {{0, 0, -1},         {100, 0, -1},           {3905, 0, -1},       {3906, 0, 0},
               {1000000, 255, 255}, {1000001, 255, -1},    {2000000, 255, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(vox::timeConstantOfNearestPeriod(c.hz), c.byPeriod);
    const auto byRate = vox::timeConstantOfNearestRate(c.hz);
    EXPECT_EQ(byRate ? int{*byRate} : -1, c.byRate);
  }
}

TEST(PackBytes, SamplesPerByteOfEachPackAndNoneOfOthers) {
  EXPECT_EQ(vox::samplesPerByte(vox::pack::unsigned8), 1);
  EXPECT_EQ(vox::samplesPerByte(vox::pack::adpcm4), 2);
  EXPECT_EQ(vox::samplesPerByte(vox::pack::adpcm26), 3);
  EXPECT_EQ(vox::samplesPerByte(vox::pack::adpcm2), 4);
  // The four packs above give four different non-zero answers, so together they take up the values
  // 0 to 3 and the rest starts at 4.
  for (int other = 4; other <= 255; ++other) EXPECT_EQ(vox::samplesPerByte(static_cast<std::uint8_t>(other)), 0);
}

TEST(Unsigned8Sample, NearestStepHalfAwayFromSilenceClippedNoNumberSilent) {
  // A level becomes 128 + level * 128, rounded and then clipped to 0..255. The 2.5 step tells the
  // rounding rules apart: half away from silence gives 131, half to even would give 130. Full
  // scale, 1.0, reaches 256 and is clipped to 255. Infinity and -1e30 do not fit an int, so they
  // need clipping before any conversion to one.
  const struct {
    float level;
    int sample;
  } cases[] = {{0.0f, 128},         {0.5f / 128, 129},  {-0.5f / 128, 127}, {1.5f / 128, 130},
               {2.5f / 128, 131},    {0.4f / 128, 128},  {126.5f / 128, 255}, {-127.5f / 128, 0},
               {-128.5f / 128, 0},   {1.0f, 255},        {-1.0f, 0},          {3.0f, 255},
               {-1e30f, 0},          {std::numeric_limits<float>::infinity(), 255},
               {std::nanf(""), 128}};
  for (const auto& c : cases) EXPECT_EQ(vox::unsigned8Sample(c.level), c.sample) << c.level;
}

}  // namespace
