/*
 * Checks the ADPCM decoder against a table of expected deltas for each of three code widths. The
 * table also drives the step tests: its row count gives the highest step and `stepUpAt` the
 * magnitude that raises it. Cases that need a given step get a new decoder from atStep(), which
 * reaches it by decoding codes. The last test compares whole bytes with the same codes decoded one
 * at a time.
 */
#include "sound/adpcm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sound::AdpcmDecoder;
using sound::AdpcmKind;

// `magnitudeBits` leaves out the sign bit. `stepUpAt` is the smallest magnitude that moves the
// step up.
struct KindRow {
  const char* label;
  AdpcmKind kind;
  int magnitudeBits;
  unsigned stepUpAt;
  std::vector<std::vector<int>> deltasByStep;  // [step][m]
};

// At step 0 the delta is m itself. Above that it is (2m + 1) times the row's first entry: 4-bit,
// step 3, m 2 gives 5 * 4 = 20.
const std::vector<KindRow>& rows() {
  static const std::vector<KindRow> table = {
      {"4-bit",
       AdpcmKind::FourBit,
       3,
       5,
       {{0, 1, 2, 3, 4, 5, 6, 7},
        {1, 3, 5, 7, 9, 11, 13, 15},
        {2, 6, 10, 14, 18, 22, 26, 30},
        {4, 12, 20, 28, 36, 44, 52, 60}}},
      {"2.6-bit",
       AdpcmKind::TwoPointSixBit,
       2,
       3,
       {{0, 1, 2, 3}, {1, 3, 5, 7}, {2, 6, 10, 14}, {4, 12, 20, 28}, {5, 15, 25, 35}}},
      {"2-bit", AdpcmKind::TwoBit, 1, 1, {{0, 1}, {1, 3}, {2, 6}, {4, 12}, {8, 24}, {16, 48}}},
  };
  return table;
}

// The sign sits just above the magnitude: in the 4-bit kind, minus 4 is 8 | 4 = 0xC.
unsigned code(const KindRow& row, bool negative, unsigned m) {
  return (negative ? 1u << row.magnitudeBits : 0u) | m;
}

// A decoder of `row` at `step`, with the accumulator near the middle.
AdpcmDecoder atStep(const KindRow& row, int step) {
  AdpcmDecoder decoder(row.kind);
  decoder.reset(0x80);
  const unsigned top = (1u << row.magnitudeBits) - 1;
  // The top magnitude reaches `stepUpAt` in each kind, so each code raises the step by one. Signs
  // alternate to keep the accumulator away from the ends: 4-bit to step 3 goes 128, 135, 120, 150,
  // which leaves room for a delta of 60 either way.
  for (int i = 0; i < step; ++i) decoder.decode(code(row, i % 2 == 1, top));
  EXPECT_EQ(decoder.step(), step);
  return decoder;
}

TEST(AdpcmTest, DeltaForEveryStepAndMagnitudeBothWays) {
  for (const auto& row : rows()) {
    for (int step = 0; step < static_cast<int>(row.deltasByStep.size()); ++step) {
      for (unsigned m = 0; m < row.deltasByStep[step].size(); ++m) {
        for (bool negative : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << row.label << " step " << step << " m " << m << (negative ? " -" : " +"));
          // A new decoder for each case, because decoding changes both the step and the
          // accumulator.
          AdpcmDecoder decoder = atStep(row, step);
          const int before = decoder.reference();
          const int after = decoder.decode(code(row, negative, m));
          EXPECT_EQ(after - before, (negative ? -1 : 1) * row.deltasByStep[step][m]);
        }
      }
    }
  }
}

TEST(AdpcmTest, StepMovesUpAtTheLimitDownAtZeroAndStopsAtBothEnds) {
  for (const auto& row : rows()) {
    const int stepMax = static_cast<int>(row.deltasByStep.size()) - 1;
    const unsigned top = (1u << row.magnitudeBits) - 1;
    for (int step = 0; step <= stepMax; ++step) {
      for (unsigned m = 0; m <= top; ++m) {
        SCOPED_TRACE(::testing::Message() << row.label << " step " << step << " m " << m);
        AdpcmDecoder decoder = atStep(row, step);
        decoder.decode(code(row, true, m));
        int expected = step;
        // The two changes never meet, since `stepUpAt` is at least 1. In the 2-bit kind it is 1,
        // so the step holds only at the ends.
        if (m >= row.stepUpAt && step < stepMax) expected = step + 1;
        if (m == 0 && step > 0) expected = step - 1;
        EXPECT_EQ(decoder.step(), expected);
      }
    }
  }
}

TEST(AdpcmTest, SamplesClampAtBothEnds) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.label);
    const unsigned top = (1u << row.magnitudeBits) - 1;
    AdpcmDecoder up(row.kind);
    // The second code matters for the 2-bit kind: its first adds 1 and lands exactly on 0xFF, and
    // only the next, adding 3, has to clamp.
    up.reset(0xFE);
    EXPECT_EQ(up.decode(code(row, false, top)), 0xFF);
    EXPECT_EQ(up.decode(code(row, false, top)), 0xFF);
    AdpcmDecoder down(row.kind);
    down.reset(0x01);
    EXPECT_EQ(down.decode(code(row, true, top)), 0x00);
    EXPECT_EQ(down.decode(code(row, true, top)), 0x00);
    // Having clamped, the accumulator moves on from the clamped value.
    const int step = down.step();
    // Two top codes have brought the step to 2, where m 1 adds 6 in each kind. A 4-bit accumulator
    // left unclamped would stand at 1 - 7 - 15 = -21, and adding 6 would not bring it above zero.
    EXPECT_EQ(down.decode(code(row, false, 1)), row.deltasByStep[step][1]);
  }
}

TEST(AdpcmTest, BytesSplitIntoCodesFromTheTopBits) {
  struct ByteCase {
    AdpcmKind kind;
    std::uint8_t byte;
    std::vector<unsigned> codes;
  };
  // In the 2.6-bit kind the third code has only two bits left in the byte and gets a zero as its
  // lowest: 10101110 splits into 101, 011 and 10, read as 100.
  const ByteCase cases[] = {
      {AdpcmKind::FourBit, 0x3C, {0x3, 0xC}},
      {AdpcmKind::TwoPointSixBit, 0b10101110, {0b101, 0b011, 0b100}},
      {AdpcmKind::TwoPointSixBit, 0b01000001, {0b010, 0b000, 0b010}},
      {AdpcmKind::TwoBit, 0b00011011, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << int{c.byte});
    AdpcmDecoder byByte(c.kind);
    AdpcmDecoder byCode(c.kind);
    byByte.reset(0x70);
    byCode.reset(0x70);
    // Four is the most that one byte yields, in the 2-bit kind.
    std::uint8_t samples[4];
    ASSERT_EQ(byByte.decodeByte(c.byte, samples), static_cast<int>(c.codes.size()));
    ASSERT_EQ(sound::adpcmCodesPerByte(c.kind), static_cast<int>(c.codes.size()));
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      EXPECT_EQ(samples[i], byCode.decode(c.codes[i])) << "code " << i;
    // The step carries over into the next byte, so it has to agree as well as the samples.
    EXPECT_EQ(byByte.step(), byCode.step());
  }
}

}  // namespace
