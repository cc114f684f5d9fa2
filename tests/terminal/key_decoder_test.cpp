/*
 * Feeds terminal byte streams to a decoder one byte at a time and compares the 16-bit key codes
 * that come out. In most of these codes the high byte is the key's scan code and the low byte its
 * character; Alt and function keys have a zero low byte, and non-ASCII characters a zero high
 * byte. The decoder holds an unfinished sequence between bytes, so a final flush is part of
 * decoding a whole string. The table cases go through one parameterised test, while the tests at
 * the end look at the held state, the function key codes and the character set tables.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace key = host::keyCode;
using Keys = std::vector<std::uint16_t>;

// Each call has its own decoder, so nothing held from one case can reach the next. The flush
// stands for the moment when no more bytes come: without it "\x1b" alone would give no key, as the
// decoder would still wait for what follows.
Keys decode(const std::string& bytes, bool flushAtEnd = true) {
  terminal::KeyDecoder decoder;
  Keys keys;
  // The cast keeps bytes from 0x80 up, such as the 0xC3 of the UTF-8 cases, as values of 128 to
  // 255 on platforms where char is signed.
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), keys);
  if (flushAtEnd) decoder.flushPending(keys);
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  Keys keys;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case,
// instead of a dump of the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodesKeys : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesKeys, IntoBiosKeyCodes) {
  const auto& c = GetParam();
  auto keys = decode(c.bytes);
  // A difference in length must end the test here, because the loop indexes both vectors with the
  // same k.
  ASSERT_EQ(keys.size(), c.keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // std::hex stays in force on the stream, so both codes print in hexadecimal, while k, written
    // before it, stays decimal.
    EXPECT_EQ(keys[k], c.keys[k]) << "key " << k << ": expected " << std::hex << c.keys[k] << ", got "
                                  << keys[k];
  }
}

// A character and its shifted partner share a scan code and differ in the low byte: '`' is 0x2960
// and '~' is 0x297E. The lambda turns the case name into part of the test name, so names must be
// unique within a suite and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Printable, DecodesKeys,
    ::testing::Values(
        DecodeCase{"letters", "aZ", {0x1E61, 0x2C5A}}, DecodeCase{"digits", "190", {0x0231, 0x0A39, 0x0B30}},
        DecodeCase{"space", " ", {key::space}},
        DecodeCase{"punctuation",
                   "`~-_=+[{]};:'\",<.>/?\\|",
                   {0x2960, 0x297E, 0x0C2D, 0x0C5F, 0x0D3D, 0x0D2B, 0x1A5B, 0x1A7B, 0x1B5D, 0x1B7D, 0x273B,
                    0x273A, 0x2827, 0x2822, 0x332C, 0x333C, 0x342E, 0x343E, 0x352F, 0x353F, 0x2B5C, 0x2B7C}},
        DecodeCase{"shiftedDigits",
                   "!@#$%^&*()",
                   {0x0221, 0x0340, 0x0423, 0x0524, 0x0625, 0x075E, 0x0826, 0x092A, 0x0A28, 0x0B29}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Ctrl letter keeps the letter's scan code and carries the control character: 0x01 gives 0x1E01,
// with the 0x1E of 'a'. An ESC before another control byte is no Alt prefix, so both come out as
// keys of their own.
INSTANTIATE_TEST_SUITE_P(
    Control, DecodesKeys,
    ::testing::Values(DecodeCase{"enterIsCarriageReturnOrLineFeed", "\r\n", {key::enter, key::enter}},
                      DecodeCase{"backspaceBothWays", "\x7f\b", {key::backspace, key::backspace}},
                      DecodeCase{"tab", "\t", {key::tab}},
                      DecodeCase{"ctrlLetters", "\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},
                      DecodeCase{"loneEscape", "\x1b", {key::escape}},
                      DecodeCase{"twoEscapes", "\x1b\x1b", {key::escape, key::escape}},
                      DecodeCase{"escapeThenControlIsEscThenTheKey", "\x1b\r", {key::escape, key::enter}}),
    [](const auto& info) { return std::string(info.param.name); });

// Alt with a key reaches us as ESC and the key together.
INSTANTIATE_TEST_SUITE_P(Alt, DecodesKeys,
                         ::testing::Values(DecodeCase{"letters",
                                                      "\x1bx\x1b"
                                                      "a\x1bz\x1bq",
                                                      {0x2D00, 0x1E00, 0x2C00, 0x1000}},
                                           DecodeCase{"shiftedLettersGiveTheSameCode",
                                                      "\x1bX\x1b"
                                                      "A",
                                                      {0x2D00, 0x1E00}},
                                           DecodeCase{"digitsOneToZero",
                                                      "\x1b"
                                                      "1\x1b"
                                                      "2\x1b"
                                                      "5\x1b"
                                                      "9\x1b"
                                                      "0",
                                                      {0x7800, 0x7900, 0x7C00, 0x8000, 0x8100}},
                                           DecodeCase{"minusAndEquals", "\x1b-\x1b=", {0x8200, 0x8300}},
                                           DecodeCase{"shiftedDigit", "\x1b!", {0x7800}},
                                           DecodeCase{
                                               "punctuation", "\x1b;\x1b,\x1b/", {0x2700, 0x3300, 0x3500}},
                                           DecodeCase{"space", "\x1b ", {key::space}},
                                           DecodeCase{"bracketAndOWithNothingBehind", "\x1b[", {0x1A00}},
                                           DecodeCase{"altOAlone", "\x1bO", {0x1800}},
                                           DecodeCase{"thenAPlainKey", "\x1bxx", {0x2D00, 0x2D78}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second parameter holds the modifier: "1;5F" is Ctrl+End, and "1;2F" with Shift falls back to
// plain End. An unknown sequence must be swallowed through its final byte, or "\x1b[99~x" would
// leave stray digits before the x. The long run of digits checks that an oversized parameter
// neither yields a key nor spoils the z behind it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodesKeys,
    ::testing::Values(
        DecodeCase{"arrowsNormal", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::up, key::down, key::right, key::left}},
        DecodeCase{"arrowsApplication", "\x1bOA\x1bOD", {key::up, key::left}},
        DecodeCase{"homeEndLetters", "\x1b[H\x1b[F\x1bOH\x1bOF", {key::home, key::end, key::home, key::end}},
        DecodeCase{
            "homeEndNumbers", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {key::home, key::end, key::home, key::end}},
        DecodeCase{"insertDelete", "\x1b[2~\x1b[3~", {key::insert, key::del}},
        DecodeCase{"pages", "\x1b[5~\x1b[6~", {key::pageUp, key::pageDown}},
        DecodeCase{"ctrlEndEveryWay",
                   "\x1b[1;5F\x1b[4;5~\x1b[8^\x1b[8;5~",
                   {key::ctrlEnd, key::ctrlEnd, key::ctrlEnd, key::ctrlEnd}},
        DecodeCase{"ctrlHomeAndArrows",
                   "\x1b[1;5H\x1b[1;5D\x1b[1;5C",
                   {key::ctrlHome, key::ctrlLeft, key::ctrlRight}},
        DecodeCase{"shiftEndIsEnd", "\x1b[1;2F", {key::end}},
        DecodeCase{"functionKeys",
                   "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
                   {0x3B00, 0x3E00, 0x3F00, 0x4400, 0x8500, 0x8600}},
        DecodeCase{"linuxConsoleFunctionKeys", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
        DecodeCase{"shiftTab", "\x1b[Z", {key::shiftTab}},
        DecodeCase{"keypadApplication", "\x1bOq\x1bOM", {0x4F31, key::enter}},
        DecodeCase{"unknownSequencesAreDropped", "\x1b[99~x\x1b[1;5Xy", {0x2D78, 0x1579}},
        DecodeCase{"longParametersStayBounded", "\x1b[11111111111111111111111111111111~z", {0x2C7A}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes C3 A9 make U+00E9, which is 0x82 in the PC character set, and so the key 0x0082. A
// character outside that set yields no key. When q interrupts a sequence, the lead byte is lost
// but q still counts, and a stray continuation byte gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodesKeys,
    ::testing::Values(DecodeCase{"pcCharacters", "\xc3\xa9\xe2\x96\x91", {0x0082, 0x00B0}},
                      DecodeCase{"withoutAPcCharacter", "\xe2\x82\xacq", {0x1071}},
                      DecodeCase{"brokenSequence", "\xc3q\x80", {0x1071}}),
    [](const auto& info) { return std::string(info.param.name); });

// Works without a flush, so a key can come only from the bytes themselves.
TEST(KeyDecoder, HoldsAnEscapeUntilItKnowsWhatFollows) {
  terminal::KeyDecoder decoder;
  Keys keys;
  decoder.feed(0x1b, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.feed('[', keys);
  decoder.feed('3', keys);
  // At this point the bytes could still become Delete or another numbered key; the '~' decides.
  EXPECT_TRUE(keys.empty());
  decoder.feed('~', keys);
  EXPECT_EQ(keys, Keys{key::del});
  // A finished sequence must leave nothing held, or a later flush would add a key that was not
  // pressed.
  EXPECT_FALSE(decoder.pending());
}

// F1 to F10 run on from 0x3B, so F10 is 0x3B + 9 = 0x44, but F11 jumps to 0x85 instead of going on
// to 0x45.
TEST(KeyDecoder, FunctionKeyCodes) {
  EXPECT_EQ(key::function(1), 0x3B00);
  EXPECT_EQ(key::function(10), 0x4400);
  EXPECT_EQ(key::function(11), 0x8500);
  EXPECT_EQ(key::function(12), 0x8600);
}

TEST(PcCharacterSet, RoundTripsTheUpperHalfThroughUnicode) {
  // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would not
  // end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::uint8_t back = 0;
    ASSERT_TRUE(terminal::byteForCodePoint(terminal::codePointForByte(static_cast<std::uint8_t>(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
  // Byte 0 shows as a blank, and 0x01 below as its picture U+263A, so neither reaches the terminal
  // as a control character.
  EXPECT_EQ(terminal::utf8ForByte(0x00), " ");
  EXPECT_EQ(terminal::utf8ForByte('A'), "A");
  EXPECT_EQ(terminal::utf8ForByte(0xC4), "\xe2\x94\x80");  // box drawing horizontal
  EXPECT_EQ(terminal::utf8ForByte(0x82), "\xc3\xa9");
  EXPECT_EQ(terminal::utf8ForByte(0x01), "\xe2\x98\xba");
}

}  // namespace
