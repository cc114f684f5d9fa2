// The block player's decode of files written by the peers, and of ADPCM blocks, against the
// peers' own decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "common/voice_format.h"
#include "sound/adpcm.h"
#include "tests/cli/cli_support.h"
#include "tests/sound/peer_support.h"
#include "tests/sound/voice_blocks_support.h"

namespace {

namespace fs = std::filesystem;

struct WrittenCase {
  const char* writer;  // "sox" or "ffmpeg"
  std::uint32_t rateHz;
  int channels;
  int bits;
  std::uint8_t firstBlockType;        // what the writer is known to write for this format
  const char* ffmpegCodec = nullptr;  // else plain PCM of `bits`
};

::testing::Message describe(const WrittenCase& c) {
  return ::testing::Message() << c.writer << " " << c.rateHz << " Hz, " << c.channels << " channels, "
                              << c.bits << " bits" << (c.ffmpegCodec ? " as " : "")
                              << (c.ffmpegCodec ? c.ffmpegCodec : "");
}

class PeerDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pcmtest::toolAvailable("sox") || !pcmtest::toolAvailable("ffmpeg")) {
      GTEST_SKIP() << "sox and ffmpeg are needed to compare decodes";
    }
  }

  // A voice file that the case's peer wrote from `frames` frames of random sound; `data` gets
  // the sample bytes it was made from.
  fs::path writtenByPeer(const WrittenCase& c, std::size_t frames, std::uint32_t seed,
                         std::vector<std::uint8_t>& data, std::string& error) {
    data = pcmtest::randomBytes(frames * static_cast<std::size_t>(c.channels * c.bits / 8), seed);
    const fs::path wave = dir_ / "in.wav";
    const fs::path voice = dir_ / "out.voc";
    pcmtest::writeFile(wave, pcmtest::waveFile(c.rateHz, c.channels, c.bits, data));
    fs::remove(voice);
    if (std::string(c.writer) == "sox") {
      pcmtest::runTool("sox", {"-V1", wave.string(), voice.string()}, error);
    } else {
      pcmtest::runTool("ffmpeg",
                       {"-v", "error", "-y", "-i", wave.string(), "-c:a",
                        c.ffmpegCodec ? c.ffmpegCodec
                        : c.bits == 8 ? "pcm_u8"
                                      : "pcm_s16le",
                        "-f", "voc", voice.string()},
                       error);
    }
    return voice;
  }

  cli::TempDir dir_;
};

// The rate that the peer reports for a voice file.
double soxRate(const fs::path& file) {
  std::string error;
  auto out = pcmtest::runTool("soxi", {"-r", file.string()}, error);
  return std::atof(std::string(out.begin(), out.end()).c_str());
}

TEST_F(PeerDecodeTest, FilesWrittenByThePeersDecodeAsThePeersDecodeThem) {
  const WrittenCase cases[] = {
      {"sox", 11025, 1, 8, 1},
      {"sox", 22050, 2, 8, 8},
      {"sox", 44100, 1, 16, 9},
      {"sox", 22050, 2, 16, 9},
      {"sox", 8000, 1, 8, 1},
      {"ffmpeg", 11025, 1, 8, 1},
      {"ffmpeg", 22050, 2, 8, 8},
      {"ffmpeg", 44100, 1, 16, 9},
      {"ffmpeg", 16000, 2, 16, 9},
      {"ffmpeg", 8000, 1, 16, 9, "pcm_alaw"},
      {"ffmpeg", 22050, 2, 16, 9, "pcm_alaw"},
      {"ffmpeg", 8000, 1, 16, 9, "pcm_mulaw"},
      {"ffmpeg", 11025, 2, 16, 9, "pcm_mulaw"},
  };
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    const std::size_t frames = 1500 + seed * 37;
    std::vector<std::uint8_t> data;
    std::string error;
    const fs::path voice = writtenByPeer(c, frames, seed++, data, error);
    ASSERT_EQ(error, "");
    const auto file = pcmtest::readFile(voice);
    ASSERT_GT(file.size(), 27u);
    EXPECT_EQ(file[vox::readLe16(file.data() + vox::headerField::dataOffset)], c.firstBlockType);

    const pcmtest::OwnDecode own = pcmtest::ownDecode(file);
    EXPECT_TRUE(own.ended);
    const auto bySox = pcmtest::soxDecode(voice, error);
    const auto byFfmpeg = pcmtest::ffmpegDecode(voice, error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(bySox.empty());
    EXPECT_TRUE(own.samples == bySox) << "ours " << own.samples.size() << " samples, sox's " << bySox.size();
    EXPECT_TRUE(own.samples == byFfmpeg)
        << "ours " << own.samples.size() << " samples, ffmpeg's " << byFfmpeg.size();
    ASSERT_EQ(own.stretches.size(), 1u);
    EXPECT_EQ(own.stretches[0].channels, c.channels);
    EXPECT_NEAR(own.stretches[0].rateHz, soxRate(voice), 1.0);
  }
}

// The files of the peers, played through the rate conversion to the common output rates as
// the driver plays them, against the peer's own resampling of them (sox FILE -r RATE, to
// stereo as the output is): the same length, and the same sound to a correlation of 0.999.
TEST_F(PeerDecodeTest, FilesPlayedAtTheOutputsRatesSoundAsThePeerResamplesThem) {
  const WrittenCase cases[] = {
      {"ffmpeg", 8000, 1, 16, 9, "pcm_alaw"},
      {"ffmpeg", 22050, 2, 16, 9, "pcm_alaw"},
      {"ffmpeg", 8000, 1, 16, 9, "pcm_mulaw"},
      {"ffmpeg", 11025, 2, 16, 9, "pcm_mulaw"},
      {"sox", 11025, 1, 8, 1},
      {"sox", 22050, 2, 16, 9},
      {"ffmpeg", 44100, 1, 16, 9},
      {"ffmpeg", 16000, 2, 16, 9},
  };
  std::uint32_t seed = 40;
  for (const auto& c : cases) {
    std::vector<std::uint8_t> data;
    std::string error;
    const fs::path voice = writtenByPeer(c, 8000, seed++, data, error);
    ASSERT_EQ(error, "");
    const auto file = pcmtest::readFile(voice);
    for (int rate : {44100, 48000}) {
      SCOPED_TRACE(describe(c) << ", played at " << rate << " Hz");
      const auto own = pcmtest::ownRender(file, rate);
      const auto bySox = pcmtest::soxResampled(voice, rate, error);
      ASSERT_EQ(error, "");
      EXPECT_NEAR(static_cast<double>(own.size()), static_cast<double>(bySox.size()), 2.0) << "samples";
      for (int side : {0, 1}) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        EXPECT_GE(pcmtest::correlation(own, bySox, side), 0.999);
      }
    }
  }
}

// Random sound seldom reaches the lowest segments; every code of each law, in a block of our
// own making, expands as the peer expands it.
TEST_F(PeerDecodeTest, EveryCompandedCodeExpandsAsFfmpegExpandsIt) {
  // The peer reads only files whose header it knows: take the header of a file it wrote.
  std::string error;
  const fs::path wave = dir_ / "h.wav";
  const fs::path made = dir_ / "h.voc";
  pcmtest::writeFile(wave, pcmtest::waveFile(8000, 1, 8, {0x80, 0x80}));
  pcmtest::runTool("ffmpeg", {"-v", "error", "-y", "-i", wave.string(), "-f", "voc", made.string()}, error);
  ASSERT_EQ(error, "");
  const auto written = pcmtest::readFile(made);
  ASSERT_GE(written.size(), vox::headerSize);

  std::vector<std::uint8_t> codes(256);
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint8_t>(i);
  for (std::uint16_t codec : {6, 7}) {
    SCOPED_TRACE(codec == 6 ? "A-law" : "mu-law");
    std::vector<std::uint8_t> file(written.begin(), written.begin() + vox::headerSize);
    const auto blocks = pcmtest::Blocks().newVoice(8000, 8, 1, codec, codes).terminator().bytes;
    file.insert(file.end(), blocks.begin(), blocks.end());
    const fs::path voice = dir_ / "codes.voc";
    pcmtest::writeFile(voice, file);
    const auto byFfmpeg = pcmtest::ffmpegDecode(voice, error);
    ASSERT_EQ(error, "");
    const auto own = pcmtest::ownDecode(file);
    ASSERT_EQ(own.samples.size(), codes.size());
    ASSERT_EQ(byFfmpeg.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(own.samples[i], byFfmpeg[i]) << "code " << i;
  }
}

// One ADPCM block of `pack` after a header taken from a file the peer wrote.
std::vector<std::uint8_t> adpcmFile(const std::vector<std::uint8_t>& header, std::uint8_t pack,
                                    const std::vector<std::uint8_t>& samples) {
  std::vector<std::uint8_t> file(header.begin(), header.end());
  const auto blocks = pcmtest::Blocks().voice(0xA5, pack, samples).terminator().bytes;
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

// Sample bytes whose codes lean to the subtracting side by `bias` (0.5: none).
std::vector<std::uint8_t> adpcmBytes(std::uint8_t pack, std::size_t count, std::uint32_t seed, double bias) {
  std::mt19937 generator(seed);
  std::bernoulli_distribution negative(bias);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(any(generator))};
  for (std::size_t i = 1; i < count; ++i) {
    auto b = static_cast<std::uint8_t>(any(generator));
    const std::uint8_t signBits = pack == 1 ? 0x88 : pack == 2 ? 0x92 : 0xAA;
    b = static_cast<std::uint8_t>(b & ~signBits);
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((signBits >> bit) & 1 && negative(generator)) b = static_cast<std::uint8_t>(b | (1u << bit));
    }
    bytes.push_back(b);
  }
  return bytes;
}

TEST_F(PeerDecodeTest, AdpcmAgreesWithSoxUpToItsFirstClipAtTheTop) {
  std::string error;
  const fs::path wave = dir_ / "h.wav";
  const fs::path made = dir_ / "h.voc";
  pcmtest::writeFile(wave, pcmtest::waveFile(11025, 1, 8, {0x80, 0x80}));
  pcmtest::runTool("sox", {"-V1", wave.string(), made.string()}, error);
  ASSERT_EQ(error, "");
  const auto written = pcmtest::readFile(made);
  ASSERT_GE(written.size(), vox::headerSize);
  const std::vector<std::uint8_t> header(written.begin(), written.begin() + vox::headerSize);

  std::size_t compared = 0;
  for (std::uint8_t pack : {1, 2, 3}) {
    for (double bias : {0.5, 0.6}) {
      for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(::testing::Message() << "pack " << int{pack} << " bias " << bias << " seed " << seed);
        const auto samples = adpcmBytes(pack, 1500, seed, bias);
        const fs::path voice = dir_ / "a.voc";
        pcmtest::writeFile(voice, adpcmFile(header, pack, samples));
        auto sox = pcmtest::runTool(
            "sox", {"-V1", voice.string(), "-t", "raw", "-e", "unsigned", "-b", "8", "-"}, error);
        ASSERT_EQ(error, "");
        // The peer plays the reference byte too; the card does not.
        ASSERT_FALSE(sox.empty());
        EXPECT_EQ(sox[0], samples[0]);
        sox.erase(sox.begin());

        // Our own decode, and where it first clips at the top.
        sound::AdpcmDecoder decoder(static_cast<sound::AdpcmKind>(pack));
        decoder.reset(samples[0]);
        std::vector<std::uint8_t> ours;
        std::size_t firstTopClip = std::string::npos;
        for (std::size_t i = 1; i < samples.size(); ++i) {
          std::uint8_t out[4];
          const int n = decoder.decodeByte(samples[i], out);
          ours.insert(ours.end(), out, out + n);
        }
        for (std::size_t i = 0; i < ours.size() && firstTopClip == std::string::npos; ++i) {
          if (ours[i] == 255) firstTopClip = i;
        }
        ASSERT_EQ(sox.size(), ours.size());
        const std::size_t agreeUpTo = std::min(firstTopClip, ours.size());
        for (std::size_t i = 0; i < agreeUpTo; ++i) ASSERT_EQ(ours[i], sox[i]) << "sample " << i;
        compared += agreeUpTo;
        // The whole walk through the player gives the same samples as the decoder alone.
        const auto played = pcmtest::ownDecode(adpcmFile(header, pack, samples));
        ASSERT_EQ(played.samples.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(played.samples[i], (ours[i] - 128) * 256);
      }
    }
  }
  // Enough of the data came before a clip to make the comparison count.
  EXPECT_GT(compared, 20000u);
}

}  // namespace
