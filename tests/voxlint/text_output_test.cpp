// The hand conversions of the checker's output must print what the printf formats print.
#include "voxlint/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/data/captured_output.h"
#include "voxlint/checker.h"

namespace {

// Runs write on a fresh TextOutput and returns the bytes that reached the stream. The flush must
// come before the text is read, since the output holds bytes back in its buffer. The capture is
// declared first so that it outlives the output that points to its stream.
std::string captured(const std::function<void(voxlint::TextOutput&)>& write) {
  fixtures::CapturedOutput captured;
  auto output = std::make_unique<voxlint::TextOutput>();
  output->setStream(captured.stream());
  write(*output);
  output->flush();
  return captured.text();
}

std::string printed(const char* format, auto... values) {
  char text[256];
  // snprintf returns the full length even when it cuts the text, so callers must keep each result
  // below 256 characters or the string would read past the array.
  int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(n));
}

// Where two long texts part, with a little of each from there, instead of both whole.
std::string firstDifference(const std::string& got, const std::string& expected) {
  auto at = static_cast<std::size_t>(
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin());
  // The excerpts begin up to 20 bytes before the difference: at 50 they start at 30, at 5 they
  // start at 0. The start never lies beyond the common part, so substr cannot throw even when one
  // text is a prefix of the other.
  std::size_t from = at < 20 ? 0 : at - 20;
  return "at byte " + std::to_string(at) + ": \"" + got.substr(from, 40) + "\", expected \"" +
         expected.substr(from, 40) + "\"";
}

const std::uint32_t values[] = {0,      1,       9,        10,      15,       16,        255,   256,
                                4000,   9999,    10000,    11000,   65534,    65535,     65536, 99999,
                                100000, 0xFFFFF, 0x100000, 1000000, 0xFFFFFF, 0xFFFFFFFF};

// The width is a minimum with leading zeros: 0xFFFFFFFF at width 2 still prints eight digits, and
// 10 at width 4 prints 000A. Width 0 must still print one digit for zero, and 11 is wider than any
// 32-bit value.
TEST(TextOutput, HexMatchesPrintf) {
  for (auto v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 2); }), printed("%02X", v));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 4); }), printed("%04X", v));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 5); }), printed("%05lX", static_cast<unsigned long>(v)));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 0); }), printed("%0X", v));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 8); }), printed("%08X", v));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 11); }), printed("%011X", v));
  }
}

// Decimals are padded on the right with spaces, so 10 at width 5 is followed by three of them.
TEST(TextOutput, DecimalMatchesPrintf) {
  for (auto v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(captured([&](auto& o) { o.putDecimal(v); }), printed("%u", v));
    EXPECT_EQ(captured([&](auto& o) { o.putDecimal(v, 5); }), printed("%-5u", v));
    EXPECT_EQ(captured([&](auto& o) { o.putDecimal(v, 32); }), printed("%-32u", v));
    EXPECT_EQ(captured([&](auto& o) { o.putDecimal(v, 70); }), printed("%-70u", v));
  }
}

// Text longer than its field is written whole, never cut. "Continue Voice Blk" has 18 characters
// and so fills the field of 18 exactly, with no space added.
TEST(TextOutput, PaddedTextMatchesPrintf) {
  const char* labels[] = {"", "ASCII Blk", "Continue Voice Blk", "a label longer than its field",
                          "a text longer than the widest field that is written in one piece"};
  for (auto label : labels) {
    SCOPED_TRACE(label);
    EXPECT_EQ(captured([&](auto& o) { o.putPadded(label, 20); }), printed("%-20s", label));
    EXPECT_EQ(captured([&](auto& o) { o.putPadded(label, 0); }), printed("%s", label));
    EXPECT_EQ(captured([&](auto& o) { o.putPadded(label, 32); }), printed("%-32s", label));
    EXPECT_EQ(captured([&](auto& o) { o.putPadded(label, 90); }), printed("%-90s", label));
    EXPECT_EQ(captured([&](auto& o) {
                o.put("  ");
                o.putPadded(label, 18);
              }),
              printed("  %-18s", label));
  }
}

// A silence's seconds: every length at every rate that a time constant gives, and quotients
// exactly halfway between two hundredths, where the double's own side of halfway decides.
TEST(TextOutput, HundredthsMatchPrintfForEverySilence) {
  for (int timeConstant = 0; timeConstant < 256; ++timeConstant) {
    std::uint32_t rate = voxlint::sampleRateFor(static_cast<std::uint8_t>(timeConstant));
    // Neighbouring time constants often round to the same rate, as 0xA5 and 0xA6 both give 11000,
    // so a repeated rate is skipped to save 65536 comparisons.
    if (timeConstant > 0 && rate == voxlint::sampleRateFor(static_cast<std::uint8_t>(timeConstant - 1)))
      continue;
    SCOPED_TRACE(rate);
    std::string expected;
    std::string text = captured([&](auto& o) {
      for (std::uint32_t length = 0; length <= 0xFFFF; ++length) {
        o.putHundredths(length, rate);
        o.put(' ');
        expected += printed("%1.2f ", static_cast<double>(length) / rate);
      }
    });
    // Comparing inside ASSERT_TRUE keeps a failure from printing both huge texts; the short
    // excerpt is built only when they differ.
    ASSERT_TRUE(text == expected) << firstDifference(text, expected);
  }
}

// 1/8 is exact in binary, so printf's tie goes to the even digit, 0.12, and 3/8 gives 0.38. 3/200
// has no exact double and lies just below 0.015, giving 0.01, while 1/40 lies just above 0.025 and
// gives 0.03. 999/1000 carries into 1.00. The zero denominators yield not-a-number and infinity,
// which must print as printf prints them.
TEST(TextOutput, HundredthsMatchPrintfAtTheEdges) {
  const struct {
    std::uint32_t numerator, denominator;
  } cases[] = {
      {1, 8},          {3, 8},          {5, 8},          {1, 40},         {3, 40},
      {1, 200},        {3, 200},        {5, 400},        {1, 3},          {2, 3},
      {0, 1},          {7, 1},          {0, 0},          {5, 0},          {999, 1000},
      {9995, 1000000}, {99995, 100000}, {0xFFFFFFFF, 1}, {0xFFFFFFFF, 3}, {0xFFFFFFFF, 0xFFFFFFFF},
      {1, 0xFFFFFFFF},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    EXPECT_EQ(captured([&](auto& o) { o.putHundredths(c.numerator, c.denominator); }),
              printed("%1.2f", static_cast<double>(c.numerator) / c.denominator));
  }
}

// Every field written at every place in the buffer, so that each one meets its end.
TEST(TextOutput, FieldsAcrossTheBuffersEnd) {
  std::string expected;
  std::string text = captured([&](auto& o) {
    for (std::uint32_t i = 0; i < 40000; ++i) {
      o.put("\n");
      // The product wraps at 32 bits, which spreads the values over all digit counts. The
      // differing remainders used as widths and lengths keep changing the size of a round, so the
      // fields drift across the buffer's end.
      o.putHex(i * 2654435761u, static_cast<int>(i % 9));
      o.putDecimal(i * 40503u, static_cast<int>(i % 7));
      o.putPadded(std::string(i % 23, 'x'), static_cast<int>(i % 21));
      o.putHundredths(i % 65536, 11000);
      expected += "\n" + printed("%0*X", static_cast<int>(i % 9), i * 2654435761u) +
                  printed("%-*u", static_cast<int>(i % 7), i * 40503u) +
                  printed("%-*s", static_cast<int>(i % 21), std::string(i % 23, 'x').c_str()) +
                  printed("%1.2f", (i % 65536) / 11000.0);
    }
  });
  EXPECT_TRUE(text == expected) << firstDifference(text, expected);
}

TEST(TextOutput, KeepsOrderAndEveryByteAcrossTheBuffer) {
  std::string expected;
  std::string text = captured([&](auto& o) {
    for (int i = 0; i < 30000; ++i) {
      o.put(static_cast<char>('a' + i % 26));
      o.printf("%d.", i);
      // The zero bytes have to be written by length; treating the string as C text would drop
      // them. Mixing put and printf also shows that formatted text does not overtake bytes still
      // in the buffer.
      o.put(std::string(i % 7, '\0'));
      expected += static_cast<char>('a' + i % 26) + std::to_string(i) + "." + std::string(i % 7, '\0');
    }
    o.printf("%s|", std::string(300, 'L').c_str());
    expected += std::string(300, 'L') + "|";
  });
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
}

}  // namespace
