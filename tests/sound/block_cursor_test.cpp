/*
 * Walks small voice-block byte streams and checks which blocks the cursor reports, where it stops
 * and why. A helper flattens a whole walk into one line of text, so a single string comparison
 * covers type, offset, claimed length, bytes really there and stop reason. The later tests also
 * drive the cursor by hand, for a jump back to a remembered offset and for a null buffer.
 */
#include "sound/block_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/voice_blocks_support.h"

namespace {

using pcmtest::Blocks;
using Stop = sound::BlockCursor::Stop;

// A walk as text: "type@at+length" for each block ("/available" when cut short), then why
// it stopped and where.
std::string walk(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  sound::BlockCursor cursor(bytes.data(), bytes.size(), from);
  sound::BlockCursor::Block block;
  std::string out;
  while (cursor.next(block)) {
    out += std::to_string(static_cast<int>(block.type)) + "@" + std::to_string(block.at) + "+" +
           std::to_string(block.length);
    if (block.cutShort()) out += "/" + std::to_string(block.available);
    out += " ";
  }
  const char* why = cursor.stop() == Stop::Terminator ? "terminator" : cursor.stop() == Stop::End ? "end" : "head";
  return out + why + "@" + std::to_string(cursor.position());
}

TEST(BlockCursorTest, EachBlockFollowsTheBodyItsLengthClaims) {
  // A block is a type byte, three length bytes and the body. The first voice block claims 5 bytes,
  // two fields and three samples, so the marker sits at 0+4+5 = 9 and the terminator at 9+4+2 =
  // 15. A cut body still moves the cursor by its claim, to 0+4+10 = 14 with only 7 bytes held; a
  // cut head leaves it at the head's start.
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::string walk;
  } cases[] = {
      {"blocks to a terminator", Blocks().voice(0xA5, 0, {1, 2, 3}).marker(7).terminator().bytes,
       "1@0+5 4@9+2 terminator@15"},
      {"bytes after the terminator are not walked", Blocks().marker(1).terminator().raw({9, 9}).bytes,
       "4@0+2 terminator@6"},
      {"a terminator first", Blocks().terminator().bytes, "terminator@0"},
      {"no bytes", {}, "end@0"},
      {"no terminator", Blocks().marker(1).bytes, "4@0+2 end@6"},
      {"a head cut short", Blocks().marker(1).raw({2, 1, 0}).bytes, "4@0+2 head@6"},
      {"a body that claims more than there is", Blocks().blockWithLength(2, 10, {1, 2, 3}).bytes, "2@0+10/3 end@14"},
      {"a type no one knows, passed by its length", Blocks().block(0x7F, {1, 2}).terminator().bytes,
       "127@0+2 terminator@6"},
      {"an empty body", Blocks().repeatEnd().terminator().bytes, "7@0+0 terminator@4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(walk(c.bytes), c.walk);
  }
}

TEST(BlockCursorTest, AWalkStartsWhereItIsToldAndGoesBackToAPlaceSeen) {
  const auto bytes = Blocks().marker(1).repeat(2).marker(2).repeatEnd().terminator().bytes;
  EXPECT_EQ(walk(bytes, 6), "6@6+2 4@12+2 7@18+0 terminator@22");
  sound::BlockCursor cursor(bytes.data(), bytes.size());
  sound::BlockCursor::Block block;
  ASSERT_TRUE(cursor.next(block));
  ASSERT_TRUE(cursor.next(block));
  // Two blocks of 4+2 bytes have passed, so this is 12, the first block of the loop body.
  const std::size_t loopStart = cursor.position();
  ASSERT_TRUE(cursor.next(block));
  ASSERT_TRUE(cursor.next(block));
  EXPECT_EQ(block.type, vox::BlockType::RepeatEnd);
  cursor.seek(loopStart);
  ASSERT_TRUE(cursor.next(block));
  EXPECT_EQ(block.type, vox::BlockType::Marker);
  EXPECT_EQ(block.at, 12u);
}

TEST(BlockCursorTest, NoDataIsAnEmptySpan) {
  // The size of 100 must count for nothing when the pointer is null.
  sound::BlockCursor cursor(nullptr, 100);
  sound::BlockCursor::Block block;
  EXPECT_FALSE(cursor.next(block));
  EXPECT_EQ(cursor.stop(), Stop::End);
}

}  // namespace
