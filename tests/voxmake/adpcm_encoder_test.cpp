#include "voxmake/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "pcmaudio/block_player.h"
#include "tests/pcmaudio/voice_blocks_support.h"

namespace {

using pcmaudio::AdpcmKind;

std::vector<std::uint8_t> sineAndNoise(std::size_t count) {
  std::vector<std::uint8_t> out;
  unsigned seed = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    const double v = 90 * std::sin(2 * std::numbers::pi * 440 * i / 8000.0) + ((seed >> 16) % 21) - 10;
    out.push_back(static_cast<std::uint8_t>(std::lround(128 + v)));
  }
  return out;
}

// What the block player gives for one voice block of `encoding` in `pack`.
std::vector<std::int16_t> play(const voxmake::AdpcmEncoding& encoding, std::uint8_t pack) {
  std::vector<std::uint8_t> body{encoding.reference};
  body.insert(body.end(), encoding.bytes.begin(), encoding.bytes.end());
  const auto data = pcmtest::Blocks().voice(131, pack, body).terminator().bytes;
  pcmaudio::BlockPlayer player(data.data(), data.size(), {});
  std::vector<std::int16_t> out;
  std::int16_t buffer[512];
  pcmaudio::Stretch stretch;
  while (std::size_t got = player.read(buffer, 256, stretch)) out.insert(out.end(), buffer, buffer + got);
  return out;
}

TEST(AdpcmEncoderTest, TheBlockPlayerDecodesExactlyWhatTheEncoderPredicted) {
  const struct {
    AdpcmKind kind;
    std::uint8_t pack;
  } kinds[] = {{AdpcmKind::FourBit, 1}, {AdpcmKind::TwoPointSixBit, 2}, {AdpcmKind::TwoBit, 3}};
  for (const auto& k : kinds) {
    for (bool greedy : {false, true}) {
      for (std::size_t count : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(testing::Message()
                     << "pack " << int{k.pack} << (greedy ? " greedy " : " search ") << count << " samples");
        const auto input = sineAndNoise(count);
        const auto encoding = voxmake::encodeAdpcm(k.kind, input.data(), input.size(), greedy);
        const std::size_t perByte = static_cast<std::size_t>(pcmaudio::adpcmCodesPerByte(k.kind));
        EXPECT_EQ(encoding.bytes.size(), (count + perByte - 1) / perByte);
        ASSERT_EQ(encoding.decoded.size(), encoding.bytes.size() * perByte);
        const auto played = play(encoding, k.pack);
        ASSERT_EQ(played.size(), encoding.decoded.size());
        for (std::size_t i = 0; i < played.size(); ++i) {
          ASSERT_EQ(played[i], (encoding.decoded[i] - 128) * 256) << "sample " << i;
        }
      }
    }
  }
}

}  // namespace
