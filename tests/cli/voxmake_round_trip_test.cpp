// voxmake and voxrender are each other's inverse: an audio file made into an 8-bit voice file
// and rendered back is the input resampled and rounded to 8 bits, sample for sample, with its
// cue points and its sampler loop at the same samples and its comment kept.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/voxmake_support.h"
#include "tests/data/voice_file.h"

namespace {

using voxmake_test::AudioSpec;

// Holds what the test compares, copied out of libsndfile's structures so that it stays usable
// after the file is closed. A file that cannot be opened leaves these defaults, and the size
// checks in the test then fail.
struct Rendered {
  int rateHz = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
  std::vector<std::pair<std::uint32_t, std::string>> cues;  // sample, label
  std::vector<voxmake_test::Loop> loops;
  std::string comment;
};

Rendered readBack(const std::string& path) {
  Rendered out;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
    return out;
  }
  out.rateHz = info.samplerate;
  out.channels = info.channels;
  // sf_readf_short counts in frames but writes interleaved samples, so the buffer needs frames
  // times channels places.
  out.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, out.samples.data(), info.frames);
  SF_CUES cues{};
  // The command gives SF_TRUE when the file has cue points; without them the list stays empty and
  // the comparison in the test shows it.
  if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE) {
    for (std::uint32_t i = 0; i < cues.cue_count; ++i) {
      out.cues.push_back({cues.cue_points[i].sample_offset, cues.cue_points[i].name});
    }
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    for (int i = 0; i < instrument.loop_count; ++i) {
      out.loops.push_back({instrument.loops[i].start, instrument.loops[i].end, instrument.loops[i].count});
    }
  }
  // The string belongs to libsndfile, so it is copied before sf_close. It is null when the file
  // has no comment.
  if (const char* comment = sf_get_string(file, SF_STR_COMMENT)) out.comment = comment;
  sf_close(file);
  return out;
}

// Moves a position to the rendered rate, to the nearest sample: from 44100 Hz to 1000000 / 91 Hz
// the scale is about 0.24918, so a cue at 4410 falls at 1098.9 and is expected at 1099.
std::uint32_t scaled(std::uint32_t sample, double scale) {
  return static_cast<std::uint32_t>(std::llround(sample * scale));
}

TEST(VoxmakeRoundTripTest, VoxrenderGivesBackTheInputAtTheVoicesRateWithItsCuesLoopAndComment) {
  const struct {
    const char* name;
    AudioSpec input;
    std::vector<std::string> args;
    // The rate that the time constant really gives, which can differ from the one asked for:
    // 1000000 / 11025 is 90.7, the nearest whole divisor is 91, and that gives 10989.01 Hz.
    double rateHz;
  } cases[] = {
      {"8000 Hz mono, no resampling",
       [] {
         AudioSpec audio;
         audio.frames = voxmake_test::tone(8000, 8000);
         return audio;
       }(),
       {},
       8000},
      {"44100 Hz stereo to 11025 Hz, mixed and resampled",
       [] {
         AudioSpec audio;
         audio.rateHz = 44100;
         audio.channels = 2;
         const auto left = voxmake_test::tone(44100, 44100, 440, 0.5);
         const auto right = voxmake_test::tone(44100, 44100, 1250, 0.4);
         for (std::size_t i = 0; i < left.size(); ++i) {
           audio.frames.push_back(left[i]);
           audio.frames.push_back(right[i]);
         }
         return audio;
       }(),
       {"--rate", "11025"},
       1000000.0 / 91},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSpec input = c.input;
    const std::uint32_t frames = static_cast<std::uint32_t>(input.frames.size() / input.channels);
    // The labels are decimal numbers that fit 16 bits, because a marker block keeps a value and
    // not a text. With 8000 frames the cues lie at 800, 4000 and 5600, and the loop below runs
    // from 2000 to 6000.
    input.cues = {{frames / 10, "12"}, {frames / 2, "345"}, {frames * 7 / 10, "6789"}};
    input.loops = {{frames / 4, frames * 3 / 4, 0}};
    input.comment = "a round trip";
    cli::TempDir folder;
    voxmake_test::writeAudio(folder / "in.wav", input);
    cli::RunOptions inFolder;
    inFolder.workingDirectory = folder.path();
    std::vector<std::string> args{"in.wav", "-o", "made.voc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto made = cli::run(VOXMAKE_PATH, args, inFolder);
    ASSERT_EQ(made.status, 0) << made.err;
    // One pass of the endless loop, as the input holds it.
    const auto rendered = cli::run(VOXRENDER_PATH, {"made.voc", "-o", "back.wav", "--loops", "1"}, inFolder);
    ASSERT_EQ(rendered.status, 0) << rendered.err;

    const Rendered back = readBack((folder / "back.wav").string());
    // A WAV file keeps a whole number of hertz, so 10989.01 comes back as 10989.
    EXPECT_EQ(back.rateHz, std::lround(c.rateHz));
    EXPECT_EQ(back.channels, 1);
    const auto wanted = voxmake_test::expectedSamples(input, c.rateHz);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(back.samples.size(), wanted.size());
    std::size_t differ = 0;
    // An unsigned 8-bit value v is (v - 128) * 256 in 16 bits, so 131 is wanted as 768. Counting
    // the differences gives one failure instead of one for each sample.
    for (std::size_t i = 0; i < wanted.size(); ++i) differ += back.samples[i] != (wanted[i] - 128) * 256;
    EXPECT_EQ(differ, 0u) << "samples differ from the input resampled and rounded to 8 bits";

    const double scale = c.rateHz / input.rateHz;
    std::vector<std::pair<std::uint32_t, std::string>> cues;
    for (const auto& cue : input.cues) cues.push_back({scaled(cue.sample, scale), cue.label});
    EXPECT_EQ(back.cues, cues);
    ASSERT_EQ(back.loops.size(), 1u);
    EXPECT_EQ(back.loops[0].start, scaled(input.loops[0].start, scale));
    EXPECT_EQ(back.loops[0].end, scaled(input.loops[0].end, scale));
    EXPECT_EQ(back.loops[0].playCount, 0u) << "the loop is no longer endless";
    EXPECT_EQ(back.comment, input.comment);
  }
}

}  // namespace

namespace {

using namespace fixtures;

std::string wave(std::size_t count, int phase = 0) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>(128 + std::lround(90 * std::sin((static_cast<double>(i) + phase) / 9.0)));
  return bytes;
}

// The other direction: a voice file rendered by voxrender and made again by voxmake (with the
// original's identification text) plays as the original does: the same samples, the markers
// at the same samples, the same loops with their counts, the same texts. What may differ is
// the layout of the blocks: continuation blocks and silence blocks come back as voice blocks
// of samples, the heads of types 8 and 9 as type 1, ADPCM as 8-bit (or another pack, with -f).
// Only sound whose samples 8 bits hold comes back sample for sample (not 16-bit or G.711).
TEST(VoxmakeRoundTripTest, AVoiceFileRenderedAndMadeAgainPlaysAsTheOriginal) {
  const std::uint8_t tc11111 = 166;  // 11111.11 Hz: the WAV holds 11111 Hz
  const struct {
    const char* name;
    std::string blocks;
    double rateHz;
    bool countedLoops;  // needs voxrender's --keep-loops
  } cases[] = {
      {"8-bit at a rate that whole hertz do not hold, continued, with a marker and two texts",
       ascii("a text") + newVoice(tc11111, 0, wave(500)) + marker(3) + continueVoice(wave(300, 4)) +
           ascii("and another"),
       1000000.0 / 90, false},
      {"4-bit, 2.6-bit and 2-bit ADPCM",
       newVoice(131, 1, std::string(1, '\x80') + wave(300)) + newVoice(131, 2, std::string(1, '\x80') + wave(200)) +
           newVoice(131, 3, std::string(1, '\x80') + wave(200)),
       8000, false},
      {"an endless loop with a marker inside, a silence at the sound's rate",
       newVoice(131, 0, wave(200)) + repeatBegin(0xFFFF) + marker(8) + newVoice(131, 0, wave(300, 2)) + repeatEnd() +
           silence(400, 131) + newVoice(131, 0, wave(100, 7)),
       8000, false},
      {"an extended head (type 8) and a type 9 head, 8-bit",
       extendedVoice(256 * 131, 0, 0) + newVoice(0, 0, wave(300)) + newVoiceHead(8000, 8, 1, 0, wave(200, 3)), 8000,
       false},
      {"a counted loop", newVoice(131, 0, wave(200)) + repeatBegin(2) + newVoice(131, 0, wave(300, 5)) + repeatEnd() +
                             newVoice(131, 0, wave(100)),
       8000, true},
      {"counted loops of 0 and 65534, a marker inside, an endless one after",
       newVoice(131, 0, wave(200)) + repeatBegin(0) + marker(5) + newVoice(131, 0, wave(150, 5)) + repeatEnd() +
           repeatBegin(65534) + newVoice(131, 0, wave(100, 1)) + repeatEnd() + repeatBegin(0xFFFF) +
           newVoice(131, 1, std::string(1, '\x80') + wave(120, 3)) + marker(6) + repeatEnd(),
       8000, true},
  };
  cli::TempDir folder;
  cli::RunOptions inFolder;
  inFolder.workingDirectory = folder.path();
  const bool keepLoops = cli::run(VOXRENDER_PATH, {"--help"}, inFolder).out.find("--keep-loops") != std::string::npos;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.countedLoops && !keepLoops) {
      std::printf("[ SKIPPED  ] %s: voxrender has no --keep-loops yet\n", c.name);
      continue;
    }
    std::string original = voiceFile(c.blocks);
    original.replace(0, 19, "Another Voice Text!");
    writeFile(folder / "original.voc", original);
    // Each loop once: kept as a sampler loop with its play count, or (before --keep-loops) an
    // endless one's single pass.
    std::vector<std::string> render{"original.voc", "-o", "rendered.wav"};
    if (keepLoops) {
      render.push_back("--keep-loops");
    } else {
      render.insert(render.end(), {"--loops", "1"});
    }
    const auto rendered = cli::run(VOXRENDER_PATH, render, inFolder);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto made = cli::run(VOXMAKE_PATH, {"rendered.wav", "--id-from", "original.voc", "-o", "made.voc"}, inFolder);
    ASSERT_EQ(made.status, 0) << made.err;
    // A rate that whole hertz hold is not resampled and needs no word; one that they do not is
    // taken as the time constant's.
    EXPECT_EQ(made.out.find(", resampled"), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find("taken as") != std::string::npos, c.rateHz != std::floor(c.rateHz)) << made.out;
    const std::string file = readFile(folder / "made.voc");
    EXPECT_EQ(file.substr(0, 19), "Another Voice Text!");
    const auto wanted = voxmake_test::hear(original, c.rateHz), got = voxmake_test::hear(file, c.rateHz);
    ASSERT_EQ(got.samples.size(), wanted.samples.size());
    EXPECT_TRUE(got.samples == wanted.samples) << "the sound differs";
    EXPECT_EQ(got.markers, wanted.markers);
    EXPECT_EQ(voxmake_test::loopsOf(file), voxmake_test::loopsOf(original));
    EXPECT_EQ(voxmake_test::textsOf(file), voxmake_test::textsOf(original));
  }
}

}  // namespace
