#include "tools/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePageTest, DosTextsBecomeUtf8AndComeBack) {
  const struct {
    std::string dos;
    std::string utf8;
  } cases[] = {
      {"plain ASCII\n\t~", "plain ASCII\n\t~"},
      {"caf\x82", "caf\xC3\xA9"},                       // é
      {"\x80\x9E\xE1", "\xC3\x87\xE2\x82\xA7\xC3\x9F"},  // Ç ₧ ß
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // a box's top
      {"\xFE\xFF", "\xE2\x96\xA0\xC2\xA0"},                      // ■, no-break space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(tools::utf8FromCp437(c.dos), c.utf8);
    std::size_t unmapped = 0;
    EXPECT_EQ(tools::cp437FromUtf8(c.utf8, unmapped), c.dos);
    EXPECT_EQ(unmapped, 0u);
  }
  // Every byte goes there and back.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::size_t unmapped = 0;
  EXPECT_EQ(tools::cp437FromUtf8(tools::utf8FromCp437(all), unmapped), all);
  EXPECT_EQ(unmapped, 0u);
}

TEST(CodePageTest, WhatTheCodePageLacksOrIsNoUtf8BecomesAQuestionMark) {
  const struct {
    std::string utf8;
    std::string dos;
    std::size_t unmapped;
  } cases[] = {
      {"\xE2\x82\xAC 5", "? 5", 1},         // € is not in the code page
      {"\xF0\x9F\x8E\xB5!", "?!", 1},      // a four-byte character
      {"caf\xE9", "caf?", 1},               // Latin-1, not UTF-8
      {"\xC0\xAF", "??", 2},                // an overlong form
      {"\xED\xA0\x80", "???", 3},           // a surrogate
      {"\xC3", "?", 1},                     // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::size_t unmapped = 0;
    EXPECT_EQ(tools::cp437FromUtf8(c.utf8, unmapped), c.dos);
    EXPECT_EQ(unmapped, c.unmapped);
  }
}

}  // namespace
