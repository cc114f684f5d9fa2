// The hand conversions of the checker's output must print what the printf formats print.
#include "voxlint/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/data/captured_output.h"

namespace {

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
  int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(n));
}

const std::uint32_t values[] = {0,      1,       9,        10,      15,       16,        255,   256,
                                4000,   9999,    10000,    11000,   65534,    65535,     65536, 99999,
                                100000, 0xFFFFF, 0x100000, 1000000, 0xFFFFFF, 0xFFFFFFFF};

TEST(TextOutput, HexMatchesPrintf) {
  for (auto v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 2); }), printed("%02X", v));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 4); }), printed("%04X", v));
    EXPECT_EQ(captured([&](auto& o) { o.putHex(v, 5); }), printed("%05lX", static_cast<unsigned long>(v)));
  }
}

TEST(TextOutput, DecimalMatchesPrintf) {
  for (auto v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(captured([&](auto& o) { o.putDecimal(v); }), printed("%u", v));
    EXPECT_EQ(captured([&](auto& o) { o.putDecimal(v, 5); }), printed("%-5u", v));
  }
}

TEST(TextOutput, PaddedTextMatchesPrintf) {
  const char* labels[] = {"", "ASCII Blk", "Continue Voice Blk", "a label longer than its field"};
  for (auto label : labels) {
    SCOPED_TRACE(label);
    EXPECT_EQ(captured([&](auto& o) { o.putPadded(label, 20); }), printed("%-20s", label));
    EXPECT_EQ(captured([&](auto& o) {
                o.put("  ");
                o.putPadded(label, 18);
              }),
              printed("  %-18s", label));
  }
}

TEST(TextOutput, KeepsOrderAndEveryByteAcrossTheBuffer) {
  std::string expected;
  std::string text = captured([&](auto& o) {
    for (int i = 0; i < 30000; ++i) {
      o.put(static_cast<char>('a' + i % 26));
      o.printf("%d.", i);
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
