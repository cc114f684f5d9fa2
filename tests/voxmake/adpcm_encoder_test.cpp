#include "voxmake/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "sound/block_player.h"
#include "tests/sound/voice_blocks_support.h"

namespace {

using sound::AdpcmKind;

// Pairs the encoder's name for a kind with the pack byte that a voice block carries for it. The
// two must agree, or play would decode the codes by another kind's rules.
struct Kind {
  AdpcmKind kind;
  std::uint8_t pack;
  double gainDb;  // what the search must gain over greedy encoding
};
const Kind kKinds[] = {
    {AdpcmKind::FourBit, 1, 3.0}, {AdpcmKind::TwoPointSixBit, 2, 3.0}, {AdpcmKind::TwoBit, 3, 2.0}};

std::uint8_t toUnsigned8(double v) {
  // Clamped before the cast, so that a peak flattens instead of wrapping: v = -130 gives 0, not
  // 254.
  return static_cast<std::uint8_t>(std::lround(std::clamp(128 + v, 0.0, 255.0)));
}

std::vector<std::uint8_t> sineAndNoise(std::size_t count) {
  std::vector<std::uint8_t> out;
  unsigned seed = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    // A fixed seed and unsigned wraparound give the same noise on each run, so a failure can be
    // repeated.
    seed = seed * 1103515245 + 12345;
    // The sum runs left to right in double, so the noise spans -10 to 10. Putting the remainder
    // and the - 10 in parentheses of their own would subtract in unsigned and wrap for remainders
    // below 10.
    const double v = 90 * std::sin(2 * std::numbers::pi * 440 * i / 8000.0) + ((seed >> 16) % 21) - 10;
    out.push_back(toUnsigned8(v));
  }
  return out;
}

// Full-scale steps, which drive the accumulator into both of its limits.
std::vector<std::uint8_t> square(std::size_t count) {
  std::vector<std::uint8_t> out;
  // Runs of 37 samples: 37 leaves 1 when divided by 2, 3 or 4, so the jumps move through each
  // position within a byte for all three kinds.
  for (std::size_t i = 0; i < count; ++i) out.push_back((i / 37) % 2 ? 255 : 0);
  return out;
}

// A voice-like sound at 8000 Hz: a gliding pitch with falling harmonics, in syllables.
std::vector<std::uint8_t> voiced(std::size_t count) {
  std::vector<std::uint8_t> out;
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000;
    // The phase is summed step by step because the pitch moves between 80 and 200 Hz; taking it as
    // pitch times t would make the frequency jump about as t grows.
    phase += 2 * std::numbers::pi * (140 + 60 * std::sin(2 * std::numbers::pi * 1.3 * t)) / 8000;
    double v = 0;
    // The twelfth harmonic reaches 12 * 200 = 2400 Hz at most, under the 4000 Hz that a rate of
    // 8000 Hz can carry.
    for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
    // The squared sine falls to zero each 1 / 3.5 s, about 2286 samples, which makes the
    // syllables.
    out.push_back(toUnsigned8(60 * v * std::pow(std::sin(std::numbers::pi * 3.5 * t), 2)));
  }
  return out;
}

// A chord of three tones and a plucked one that decays.
std::vector<std::uint8_t> chord(std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000, w = 2 * std::numbers::pi * t;
    // The fmod restarts the decay each half second, or 4000 samples; by then the plucked tone has
    // fallen from 40 to about 9.
    const double v = 30 * std::sin(w * 220) + 25 * std::sin(w * 277.2) + 20 * std::sin(w * 329.6) +
                     40 * std::exp(-3 * std::fmod(t, 0.5)) * std::sin(w * 880);
    out.push_back(toUnsigned8(v));
  }
  return out;
}

// Samples that the decoder itself gives for random bytes from a reference byte: a sound that
// some encoding reproduces with no error at all.
std::vector<std::uint8_t> decoderMade(AdpcmKind kind, std::size_t count) {
  sound::AdpcmDecoder decoder(kind);
  decoder.reset(37);
  std::vector<std::uint8_t> out;
  unsigned seed = 99;
  std::uint8_t samples[4];
  while (out.size() < count) {
    seed = seed * 1103515245 + 12345;
    const int got = decoder.decodeByte(static_cast<std::uint8_t>(seed >> 16), samples);
    out.insert(out.end(), samples, samples + got);
  }
  out.resize(count);
  return out;
}

// What the block player gives for one voice block of `encoding` in `pack`.
std::vector<std::int16_t> play(const voxmake::AdpcmEncoding& encoding, std::uint8_t pack) {
  std::vector<std::uint8_t> body{encoding.reference};
  body.insert(body.end(), encoding.bytes.begin(), encoding.bytes.end());
  const auto data = pcmtest::Blocks().voice(131, pack, body).terminator().bytes;
  sound::BlockPlayer player(data.data(), data.size(), {});
  std::vector<std::int16_t> out;
  std::int16_t buffer[512];
  sound::Stretch stretch;
  while (std::size_t got = player.read(buffer, 256, stretch)) out.insert(out.end(), buffer, buffer + got);
  return out;
}

// Signal and noise are measured around the midpoint 128. Only the input's length is compared, so
// the padding at the end of decoded does not count, but decoded must be at least that long. An
// exact encoding has no noise and gives infinity.
double snrDb(const std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& decoded) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    signal += (input[i] - 128.0) * (input[i] - 128.0);
    noise += (input[i] - decoded[i]) * (input[i] - decoded[i]);
  }
  return 10 * std::log10(signal / noise);
}

voxmake::AdpcmOptions withBeam(int width) {
  voxmake::AdpcmOptions options;
  options.beamWidth = width;
  return options;
}

TEST(AdpcmEncoderTest, TheBlockPlayerDecodesExactlyWhatTheEncoderPredicted) {
  voxmake::AdpcmOptions greedy;
  greedy.greedy = true;
  const struct {
    const char* name;
    voxmake::AdpcmOptions options;
  } encoders[] = {{"greedy", greedy}, {"search", {}}, {"search, beam 1", withBeam(1)}};
  const struct {
    const char* name;
    std::function<std::vector<std::uint8_t>(AdpcmKind, std::size_t)> make;
  } signals[] = {{"sine and noise", [](AdpcmKind, std::size_t n) { return sineAndNoise(n); }},
                 {"square", [](AdpcmKind, std::size_t n) { return square(n); }},
                 {"decoder-made", decoderMade}};
  // Counts that fill the last byte or not, and one that takes the search several windows.
  for (const Kind& k : kKinds) {
    for (const auto& encoder : encoders) {
      for (const auto& signal : signals) {
        for (std::size_t count : {1u, 2u, 7u, 1000u, 14000u}) {
          SCOPED_TRACE(testing::Message() << "pack " << int{k.pack} << ", " << encoder.name << ", "
                                          << signal.name << ", " << count << " samples");
          const auto input = signal.make(k.kind, count);
          const auto encoding = voxmake::encodeAdpcm(k.kind, input.data(), input.size(), encoder.options);
          const std::size_t perByte = static_cast<std::size_t>(sound::adpcmCodesPerByte(k.kind));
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
}

TEST(AdpcmEncoderTest, TheInterfaceWithoutOptionsChoosesTheEncoder) {
  const auto input = voiced(3000);
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(testing::Message() << "pack " << int{k.pack});
    voxmake::AdpcmOptions greedy;
    greedy.greedy = true;
    const auto expectGreedy = voxmake::encodeAdpcm(k.kind, input.data(), input.size(), greedy);
    const auto expectSearch =
        voxmake::encodeAdpcm(k.kind, input.data(), input.size(), voxmake::AdpcmOptions{});
    EXPECT_EQ(voxmake::encodeAdpcm(k.kind, input.data(), input.size(), true).bytes, expectGreedy.bytes);
    EXPECT_EQ(voxmake::encodeAdpcm(k.kind, input.data(), input.size()).bytes, expectSearch.bytes);
    // If both encoders gave the same bytes, the two comparisons above could not tell which one had
    // been chosen.
    EXPECT_NE(expectGreedy.bytes, expectSearch.bytes);
  }
}

// The search has to find the reference byte and every code of a sound the decoder made, which
// a choice sample by sample mostly does not.
TEST(AdpcmEncoderTest, TheSearchReproducesASoundTheDecoderMade) {
  for (const Kind& k : kKinds) {
    for (std::size_t count : {12u, 600u, 9000u}) {
      SCOPED_TRACE(testing::Message() << "pack " << int{k.pack} << ", " << count << " samples");
      const auto input = decoderMade(k.kind, count);
      const auto encoding = voxmake::encodeAdpcm(k.kind, input.data(), input.size());
      // Whole vectors can be compared because 12, 600 and 9000 divide by 2, 3 and 4, which leaves
      // no padding. Another count here has to do the same.
      EXPECT_EQ(encoding.decoded, input);
    }
  }
}

// A steady input stays steady to the end of the last byte, whatever the count, so that the
// padding does not click.
TEST(AdpcmEncoderTest, ASteadyInputIsHeldThroughThePadding) {
  for (const Kind& k : kKinds) {
    for (bool greedy : {false, true}) {
      for (std::uint8_t level : {3, 128, 200}) {
        // One to nine samples leave the last byte filled to each possible degree, for two, three
        // and four codes a byte.
        for (std::size_t count = 1; count <= 9; ++count) {
          SCOPED_TRACE(testing::Message() << "pack " << int{k.pack} << (greedy ? " greedy" : " search")
                                          << ", level " << int{level} << ", " << count << " samples");
          const std::vector<std::uint8_t> input(count, level);
          const auto encoding = voxmake::encodeAdpcm(k.kind, input.data(), input.size(), greedy);
          // Runs past the input into the padding: one sample of the two-bit kind is checked as
          // four.
          for (std::uint8_t sample : encoding.decoded) ASSERT_EQ(sample, level);
        }
      }
    }
  }
}

TEST(AdpcmEncoderTest, AnEmptyInputGivesNoCodes) {
  for (const Kind& k : kKinds) {
    for (bool greedy : {false, true}) {
      SCOPED_TRACE(testing::Message() << "pack " << int{k.pack} << (greedy ? " greedy" : " search"));
      // A null pointer goes with the zero size, so the encoder must not read a first sample for
      // its reference.
      const auto encoding = voxmake::encodeAdpcm(k.kind, nullptr, 0, greedy);
      EXPECT_TRUE(encoding.bytes.empty());
      EXPECT_TRUE(encoding.decoded.empty());
    }
  }
}

TEST(AdpcmEncoderTest, TheSearchGainsOverGreedyEncoding) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> samples;
  } sounds[] = {{"voiced", voiced(8000)}, {"chord", chord(8000)}};
  for (const Kind& k : kKinds) {
    for (const auto& sound : sounds) {
      SCOPED_TRACE(testing::Message() << "pack " << int{k.pack} << ", " << sound.name);
      const auto& input = sound.samples;
      const double greedy =
          snrDb(input, voxmake::encodeAdpcm(k.kind, input.data(), input.size(), true).decoded);
      const double search = snrDb(input, voxmake::encodeAdpcm(k.kind, input.data(), input.size()).decoded);
      // Both ratios come from the same input, so their difference is the drop in noise alone: 3 dB
      // means about half the noise power.
      EXPECT_GE(search - greedy, k.gainDb) << "greedy " << greedy << " dB, search " << search << " dB";
    }
  }
}

// A long sound is encoded a piece at a time, holding only the search's window: fed in pieces
// of any size, the stream gives the bytes and the reference byte of the whole encoded at once,
// across window edges and through the padding of the last byte.
TEST(AdpcmEncoderTest, TheStreamGivesWhatTheWholeEncodingGives) {
  const std::size_t lengths[] = {1, 5, 6144, 6144 + 384, 6144 + 385, 20011};
  for (const auto& kind : kKinds) {
    for (bool greedy : {false, true}) {
      for (std::size_t length : lengths) {
        SCOPED_TRACE("pack " + std::to_string(kind.pack) + (greedy ? " greedy" : " search") + ", " +
                     std::to_string(length) + " samples");
        const auto samples = sineAndNoise(length);
        voxmake::AdpcmOptions options;
        options.greedy = greedy;
        const auto whole = voxmake::encodeAdpcm(kind.kind, samples.data(), samples.size(), options);
        voxmake::AdpcmStream stream(kind.kind, options);
        std::vector<std::uint8_t> bytes;
        const auto out = [&](const std::uint8_t* b, std::size_t n) { bytes.insert(bytes.end(), b, b + n); };
        for (std::size_t at = 0, piece = 1; at < length; at += piece, piece = piece * 3 % 997 + 1)
          stream.push(samples.data() + at, std::min(piece, length - at), out);
        stream.finish(out);
        EXPECT_EQ(stream.reference(), whole.reference);
        EXPECT_TRUE(bytes == whole.bytes) << bytes.size() << " bytes, the whole gives " << whole.bytes.size();
      }
    }
  }
}

}  // namespace
