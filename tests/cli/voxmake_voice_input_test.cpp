// voxmake on voice files: whatever the name, a file with a voice header is played through the
// block player, as the driver plays it, and made again: the same sound, markers at the same
// samples, each loop once with its count, each text its own block.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "sound/block_player.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/voxmake_support.h"
#include "tests/data/voice_file.h"
#include "tools/messages.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {


cli::RunResult runIn(const cli::TempDir& folder, const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = {}) {
  cli::RunOptions options;
  options.workingDirectory = folder.path();
  options.input = input;
  return cli::run(program, args, options);
}

using voxmake_test::hear;
using voxmake_test::Heard;
using voxmake_test::LoopSeen;
using voxmake_test::loopsOf;
using voxmake_test::textsOf;

// A ramp of 8-bit samples that ADPCM cannot follow exactly, so that a 4-bit code read as a
// sample shows.
std::string wave(std::size_t count, int phase = 0) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>(128 + std::lround(90 * std::sin((static_cast<double>(i) + phase) / 9.0)));
  return bytes;
}

std::string adpcm(std::uint8_t timeConstant, std::uint8_t pack, std::size_t bytes) {
  return newVoice(timeConstant, pack, std::string(1, '\x80') + wave(bytes));
}

std::string signed16(std::size_t frames, int channels) {
  std::string bytes;
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i)
    bytes += le16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(20000 * std::sin(i / 7.0)))));
  return bytes;
}

struct VoiceCase {
  const char* name;
  std::string blocks;
  std::vector<std::string> args;
  int status = 0;
};

std::vector<VoiceCase> voiceCases() {
  const std::uint8_t tc8000 = 131;  // 1,000,000 / 125
  return {
      {"8-bit sound, continued, with a marker and a silence at its rate",
       newVoice(tc8000, 0, wave(300)) + marker(7) + continueVoice(wave(200, 5)) + silence(99, tc8000) +
           newVoice(tc8000, 0, wave(100, 3)), {}},
      {"4-bit ADPCM, its state carried into a continuation", adpcm(tc8000, 1, 400) + continueVoice(wave(150)), {}},
      {"2.6-bit ADPCM", adpcm(tc8000, 2, 300), {}},
      {"2-bit ADPCM", adpcm(tc8000, 3, 300), {}},
      {"a counted loop, an endless loop and markers inside them",
       newVoice(tc8000, 0, wave(100)) + repeatBegin(2) + marker(3) + newVoice(tc8000, 0, wave(120, 1)) +
           repeatEnd() + repeatBegin(0xFFFF) + newVoice(tc8000, 0, wave(80, 2)) + marker(9) + repeatEnd() +
           newVoice(tc8000, 0, wave(60, 4)), {}},
      {"two texts", ascii("first") + newVoice(tc8000, 0, wave(200)) + ascii("second"), {}},
      {"a silence at another rate lasts its own time", newVoice(tc8000, 0, wave(200)) + silence(999, 6) +
                                                           newVoice(tc8000, 0, wave(200, 1)), {}},
      {"an extended head: 16-bit time constant, 4-bit pack",
       extendedVoice(256 * tc8000, 1, 0) + newVoice(0, 0, std::string(1, '\x80') + wave(300)), {}},
      {"a type 9 head, signed 16-bit stereo, mixed", newVoiceHead(8000, 16, 2, 4, signed16(400, 2)), {}},
      {"a type 9 head, A-law and mu-law", newVoiceHead(8000, 8, 1, 6, wave(300)) +
                                              newVoiceHead(8000, 8, 1, 7, wave(300, 2)), {}},
      {"4-bit ADPCM made 2-bit", adpcm(tc8000, 1, 300), {"-f", "adpcm2"}},
  };
}

TEST(VoxmakeVoiceInputTest, AVoiceFileIsPlayedAsTheDriverPlaysItAndMadeAgain) {
  for (const auto& c : voiceCases()) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    const std::string original = voiceFile(c.blocks);
    // Named as an audio file: the header decides.
    writeFile(folder / "in.wav", original);
    std::vector<std::string> args{"in.wav", "-o", "out.voc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto made = runIn(folder, VOXMAKE_PATH, args);
    ASSERT_EQ(made.status, c.status) << made.err;
    EXPECT_EQ(made.out.rfind("out.voc: rate 8000 Hz, time constant 131 (input 8000 Hz", 0), 0u) << made.out;
    const std::string file = readFile(folder / "out.voc");
    const auto walk = runIn(folder, VOXLINT_PATH, {"out.voc"});
    EXPECT_EQ(walk.status, 0) << walk.out;

    const Heard wanted = hear(original), got = hear(file);
    if (c.args.empty()) {
      ASSERT_EQ(got.samples.size(), wanted.samples.size());
      EXPECT_TRUE(got.samples == wanted.samples) << "the sound differs from what the driver plays";
    } else {
      // Another pack: the sound's length, and a likeness, not the samples.
      EXPECT_NEAR(static_cast<double>(got.samples.size()), static_cast<double>(wanted.samples.size()), 3);
    }
    EXPECT_EQ(got.markers, wanted.markers);
    EXPECT_EQ(loopsOf(file), loopsOf(original));
    EXPECT_EQ(textsOf(file), textsOf(original));
    EXPECT_EQ(got.rates, std::vector<double>{8000}) << "one rate, the input's";
  }
}

TEST(VoxmakeVoiceInputTest, ADamagedVoiceFileIsMadeFromWhatThePlayerPlaysWithAWarning) {
  const struct {
    const char* name;
    std::string bytes;
    std::string warning;
  } cases[] = {
      {"no terminator", headerTemplate() + newVoice(131, 0, wave(100)),
       "voxmake: in.voc: byte 132: the data ends without a terminator\n"},
      {"a block cut short", headerTemplate() + newVoice(131, 0, wave(100)) + block(1, 500, "\x83"),
       "voxmake: in.voc: byte 132: the block claims 500 bytes and the file holds 1; what is there was "
       "read\n"},
      {"a type the player does not know", voiceFile(newVoice(131, 0, wave(100)) + block(0x0A, 2, "ab")),
       "voxmake: in.voc: byte 132: block type 0Ah is unknown; its 2 bytes were passed over\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    writeFile(folder / "in.voc", c.bytes);
    const auto made = runIn(folder, VOXMAKE_PATH, {"in.voc", "-o", "out.voc"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, c.warning);
    EXPECT_EQ(hear(readFile(folder / "out.voc")).samples, hear(voiceFile(newVoice(131, 0, wave(100)))).samples);
  }
}

// The header decides, never the name: a voice file named .wav is read as one, and a WAV file
// named .voc as audio.
TEST(VoxmakeVoiceInputTest, IdFromTakesOnlyAVoiceFile) {
  const struct {
    const char* name;
    std::string idFile;
    int status;
  } cases[] = {
      {"a WAV file", "", 2},
      {"a voice file with another identification text, named .wav",
       std::string("Made by another tool\x1A", 20) + le16(26) + le16(0x0114) + le16(vox::versionCheckWord(0x0114)) +
           newVoice(131, 0, 10) + terminator(),
       0},
      {"a header whose check word does not belong to its version",
       std::string("Made by another tool\x1A", 20) + le16(26) + le16(0x0114) + le16(0x1234) + newVoice(131, 0, 10) +
           terminator(),
       2},
      {"a bare header, no byte after it", headerTemplate(), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    voxmake_test::AudioSpec audio;
    audio.frames = voxmake_test::tone(800, 8000);
    voxmake_test::writeAudio(folder / "tone.wav", audio);
    if (c.idFile.empty()) {
      fs::copy_file(folder / "tone.wav", folder / "id.wav");
    } else {
      writeFile(folder / "id.wav", c.idFile);
    }
    const auto made = runIn(folder, VOXMAKE_PATH, {"tone.wav", "-o", "out.voc", "--id-from", "id.wav"});
    EXPECT_EQ(made.status, c.status) << made.err;
    if (c.status == 0) {
      EXPECT_EQ(readFile(folder / "out.voc").substr(0, 19), c.idFile.substr(0, 19));
    } else {
      EXPECT_EQ(made.err, "voxmake: id.wav: is not a voice file (no header whose check word belongs to its "
                          "version); nothing was written\n");
      EXPECT_FALSE(fs::exists(folder / "out.voc"));
    }
  }
}

// Whole hertz hold few of the time constants' rates: a WAV at 22222 Hz is a voice at
// 22222.22 Hz, made without resampling, each sample as it was.
TEST(VoxmakeVoiceInputTest, AWholeHertzRateThatRoundsToATimeConstantsIsTakenAsIt) {
  const struct {
    int rateHz;
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {22222, {}, "out.voc: rate 22222.22 Hz, time constant 211 (input 22222 Hz, taken as 22222.22 Hz, not resampled)\n"},
      {22222, {"-r", "22222"},
       "out.voc: rate 22222.22 Hz, time constant 211 (asked 22222 Hz, taken as 22222.22 Hz, not resampled)\n"},
      {15385, {}, "out.voc: rate 15384.62 Hz, time constant 191 (input 15385 Hz, taken as 15384.62 Hz, not resampled)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cli::TempDir folder;
    voxmake_test::AudioSpec audio;
    audio.rateHz = c.rateHz;
    audio.frames = voxmake_test::tone(3000, c.rateHz);
    audio.cues = {{1234, "5"}};
    voxmake_test::writeAudio(folder / "in.wav", audio);
    std::vector<std::string> args{"in.wav", "-o", "out.voc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto made = runIn(folder, VOXMAKE_PATH, args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, c.line);
    const auto played = voxmake_test::play(readFile(folder / "out.voc"));
    EXPECT_TRUE(played.samples == voxmake_test::expectedSamples(audio, c.rateHz)) << "resampled";
    EXPECT_EQ(played.markers, (std::vector<std::pair<std::size_t, std::uint16_t>>{{1234, 5}}));
  }
}

// Standard input and output: "-" for either, the same file as by name.
TEST(VoxmakeVoiceInputTest, StandardInputAndOutput) {
  cli::TempDir folder;
  const std::string original = voiceFile(adpcm(131, 1, 300) + marker(4) + newVoice(131, 0, wave(50)));
  writeFile(folder / "in.voc", original);
  ASSERT_EQ(runIn(folder, VOXMAKE_PATH, {"in.voc", "-o", "named.voc"}).status, 0);
  const std::string named = readFile(folder / "named.voc");
  const auto piped = runIn(folder, VOXMAKE_PATH, {"-", "-o", "-"}, original);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == named) << "standard output is not the file made by name";
  EXPECT_EQ(piped.err, "-: rate 8000 Hz, time constant 131 (input 8000 Hz, not resampled)\n")
      << "with the sound on standard output, the rate line goes to standard error";
  const auto noName = runIn(folder, VOXMAKE_PATH, {"-"}, original);
  EXPECT_EQ(noName.status, 2);
  EXPECT_EQ(noName.err,
            "voxmake: standard input has no name to make the output's from: give -o OUT (- for standard output)\n"
            "Try 'voxmake --help' for more information.\n");
}

}  // namespace

namespace {

// Loops and markers set by hand: times in seconds or samples of the input, checked as the
// input's own are; the input's own left out on request.
TEST(VoxmakeHandPointsTest, LoopsAndMarkersFromTheCommandLine) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<LoopSeen> loops;  // at 8000 Hz, as the file made plays them
    std::vector<std::pair<std::size_t, std::uint16_t>> markers;
    std::string err;
  } cases[] = {
      {"--loop in seconds with passes: 3 passes is a count of 2",
       {"--loop", "0.5:1.0:3"}, 0, {{2, 4000, 8000}, {0xFFFF, 1000, 2000}}, {{100, 1}}, ""},
      {"--loop in samples, endless", {"--loop", "12000s:15000s", "--no-loops"}, 0, {{0xFFFF, 12000, 15000}}, {{100, 1}}, ""},
      {"--marker in seconds and samples, the input's left out",
       {"--marker", "1.5=7", "--marker", "200s=65535", "--no-markers", "--no-loops"}, 0, {}, {{200, 65535}, {12000, 7}}, ""},
      {"a --loop to the end", {"--loop", "15000s:16000s", "--no-loops"}, 0, {{0xFFFF, 15000, 16000}}, {{100, 1}}, ""},
      {"a --loop past the end", {"--loop", "1.0:2.5"}, 2, {}, {},
       "voxmake: in.wav: --loop 1.0:2.5 (samples 8000 to 20000) runs past the end (16000 samples); nothing was "
       "written\n"},
      {"a --loop one past the frame count is past the end", {"--loop", "15000s:16001s"}, 2, {}, {},
       "voxmake: in.wav: --loop 15000s:16001s (samples 15000 to 16001) runs past the end (16000 samples); nothing "
       "was written\n"},
      {"a --marker past the end", {"--marker", "16001s=4"}, 2, {}, {},
       "voxmake: in.wav: --marker 16001s=4 at sample 16001 is past the end (16000 samples); nothing was written\n"},
      {"a --loop that overlaps the input's: of the two, the later start is left out", {"--loop", "0.1:0.5"}, 1,
       {{0xFFFF, 800, 4000}}, {{100, 1}}, "voxmake: in.wav: loop 1 overlaps the loop before it; it was left out\n"},
      {"a --loop that holds nothing", {"--loop", "2:1"}, 2, {}, {},
       "voxmake: in.wav: --loop 2:1 (samples 16000 to 8000) holds no sample; nothing was written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    voxmake_test::AudioSpec audio;
    audio.frames = voxmake_test::tone(16000, 8000);
    audio.cues = {{100, ""}};
    audio.loops = {{1000, 2000, 0}};
    voxmake_test::writeAudio(folder / "in.wav", audio);
    std::vector<std::string> args{"in.wav", "-o", "out.voc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto made = runIn(folder, VOXMAKE_PATH, args);
    EXPECT_EQ(made.status, c.status) << made.err;
    EXPECT_EQ(made.err, c.err);
    if (c.status == 2) {
      EXPECT_FALSE(fs::exists(folder / "out.voc"));
      continue;
    }
    const std::string file = readFile(folder / "out.voc");
    auto loops = loopsOf(file);
    std::sort(loops.begin(), loops.end(), [](const LoopSeen& a, const LoopSeen& b) { return a.count < b.count; });
    EXPECT_EQ(loops, c.loops);
    EXPECT_EQ(hear(file).markers, c.markers);
  }
}

// A writer that gives the frame count as a loop's end (one past the last frame): taken as
// ending at the last frame, with a warning that names the end as the file gives it.
TEST(VoxmakeHandPointsTest, ALoopEndingAtTheFrameCountEndsAtTheLastFrame) {
  cli::TempDir folder;
  voxmake_test::AudioSpec audio;
  audio.frames = voxmake_test::tone(16000, 8000);
  audio.loops = {{15000, 16001, 0}};  // the file's smpl chunk says 16000
  voxmake_test::writeAudio(folder / "in.wav", audio);
  const auto made = runIn(folder, VOXMAKE_PATH, {"in.wav", "-o", "out.voc"});
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err,
            "voxmake: in.wav: loop 1 (samples 15000 to 16000) ends at the frame count, past the last "
            "frame; taken as ending there\n");
  EXPECT_EQ(loopsOf(readFile(folder / "out.voc")), (std::vector<LoopSeen>{{0xFFFF, 15000, 16000}}));
}

// An input whose level lies beyond full scale: clipped, counted, and said; --gain and
// --normalize bring it within.
TEST(VoxmakeLevelTest, ClippedSamplesAreCountedAndGainOrNormalizeAvoidThem) {
  const std::vector<float> loud = {0.5f, 1.5f, -1.5f, 0.25f, std::numeric_limits<float>::infinity(), 0.0f,
                                   -std::numeric_limits<float>::infinity(), 1.0f};
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::uint8_t> samples;
  } cases[] = {
      {"as it is: five clip (1.0 is a step above the highest), infinities at full scale", {}, 0,
       "voxmake: in.wav: 5 samples clipped; lower the gain\n", {192, 255, 0, 160, 255, 128, 0, 255}},
      {"--gain -6.0206 halves it; the infinities still clip", {"--gain", "-6.0206"}, 0,
       "voxmake: in.wav: 2 samples clipped; lower the gain\n", {160, 224, 32, 144, 255, 128, 0, 192}},
      {"--normalize: the peak at full scale", {"--normalize"}, 0,
       "voxmake: in.wav: 2 samples clipped; lower the gain\n", {170, 255, 1, 149, 255, 128, 0, 213}},
      {"--strict refuses it", {"--strict"}, 2,
       "voxmake: in.wav: 5 samples clipped; lower the gain; nothing was written (--strict)\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open((folder / "in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_writef_float(out, loud.data(), static_cast<sf_count_t>(loud.size()));
    sf_close(out);
    std::vector<std::string> args{"in.wav", "-o", "out.voc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto made = runIn(folder, VOXMAKE_PATH, args);
    EXPECT_EQ(made.status, c.status) << made.err;
    EXPECT_EQ(made.err, c.err);
    if (c.status == 2) {
      EXPECT_FALSE(fs::exists(folder / "out.voc"));
      continue;
    }
    EXPECT_EQ(voxmake_test::play(readFile(folder / "out.voc")).samples, c.samples);
  }
}

}  // namespace

namespace {

// The straight road and the road through a WAV give the same file: voxmake reads a voice file
// as voxrender renders it, at several rates through the same resampler, in stereo as the mix.
TEST(VoxmakeVoiceInputTest, StraightFromTheVoiceFileIsTheFileMadeThroughAWav) {
  const struct {
    const char* name;
    std::string blocks;
  } cases[] = {
      {"two rates, resampled to the higher", newVoice(131, 0, wave(400)) + marker(2) + newVoice(166, 0, wave(500, 3)) +
                                                 ascii("two rates")},
      {"signed 16-bit stereo at 22050 Hz", newVoiceHead(22050, 16, 2, 4, signed16(900, 2))},
      {"A-law, a silence at another rate, a counted loop",
       newVoiceHead(8000, 8, 1, 6, wave(300)) + silence(700, 6) + repeatBegin(3) + newVoice(131, 1, std::string(1, '\x80') + wave(200)) +
           repeatEnd()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    writeFile(folder / "in.voc", voiceFile(c.blocks));
    const auto straight = runIn(folder, VOXMAKE_PATH, {"in.voc", "-o", "straight.voc"});
    ASSERT_EQ(straight.status, 0) << straight.err;
    const auto rendered = runIn(folder, VOXRENDER_PATH, {"in.voc", "-o", "mid.wav", "--keep-loops"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto road = runIn(folder, VOXMAKE_PATH, {"mid.wav", "-o", "road.voc"});
    ASSERT_EQ(road.status, 0) << road.err;
    EXPECT_TRUE(readFile(folder / "straight.voc") == readFile(folder / "road.voc"))
        << straight.out << road.out;
  }
}

}  // namespace

namespace {

// The resampling step rings past full scale at the edges of a square just within it: those
// samples clip and are counted; unresampled nothing clips, and two decibels less leave room
// for the ring.
TEST(VoxmakeLevelTest, TheResamplersOvershootIsCountedAndGainMakesRoomForIt) {
  cli::TempDir folder;
  voxmake_test::AudioSpec audio;
  for (int i = 0; i < 8000; ++i) audio.frames.push_back((i / 50) % 2 ? 32000 : -32000);
  voxmake_test::writeAudio(folder / "square.wav", audio);
  const auto same = runIn(folder, VOXMAKE_PATH, {"square.wav", "-o", "same.voc"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.err, "");
  const auto loud = runIn(folder, VOXMAKE_PATH, {"square.wav", "-r", "5000", "-o", "loud.voc"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.err.rfind("voxmake: square.wav: ", 0), 0u) << loud.err;
  EXPECT_NE(loud.err.find(" samples clipped; lower the gain\n"), std::string::npos) << loud.err;
  const auto quieter = runIn(folder, VOXMAKE_PATH, {"square.wav", "-r", "5000", "--gain", "-2", "-o", "quiet.voc"});
  EXPECT_EQ(quieter.status, 0);
  EXPECT_EQ(quieter.err, "");
}

}  // namespace

namespace {

// What the renderer says of a header whose check word does not belong to its version.
std::string headerFault(const std::string& file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  return tools::words::checkWordMismatch(vox::readLe16(bytes + vox::headerField::check),
                                         vox::readLe16(bytes + vox::headerField::version));
}

// A voice file that libsndfile writes is read through the block player; with its check word
// spoiled it is no voice file, and libsndfile, which would still take it for one, does not
// read it either.
TEST(VoxmakeVoiceInputTest, LibsndfileNeverReadsAVoiceFile) {
  cli::TempDir folder;
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_VOC | SF_FORMAT_PCM_U8;
  SNDFILE* out = sf_open((folder / "peer.voc").c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  std::vector<short> tone(800);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>(20000 * std::sin(i / 5.0));
  sf_write_short(out, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(out);
  std::string peer = readFile(folder / "peer.voc");
  ASSERT_TRUE(voxmake_test::blocksOf(peer).size() > 1);
  const auto made = runIn(folder, VOXMAKE_PATH, {"peer.voc", "-o", "out.voc"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(hear(readFile(folder / "out.voc")).samples, hear(peer).samples);

  peer[vox::headerField::check] ^= 0x55;
  writeFile(folder / "spoiled.voc", peer);
  const auto refused = runIn(folder, VOXMAKE_PATH, {"spoiled.voc", "-o", "spoiled-out.voc"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "voxmake: spoiled.voc: cannot read it as a voice file: " + headerFault(peer) + "\n");
  EXPECT_FALSE(fs::exists(folder / "spoiled-out.voc"));
}

// A file laid out as a voice file whose check word is wrong is told what the checker finds,
// whether its name says .voc or its identification text ends as a voice file's; a file of
// another kind with a wrong word is left to the audio reader.
TEST(VoxmakeVoiceInputTest, AVoiceFileWithAWrongCheckWordIsToldSo) {
  cli::TempDir folder;
  std::string spoiled = fixtures::voiceFile(fixtures::newVoice(0xA5, 0, std::string(100, '\x80')));
  spoiled[vox::headerField::check] ^= 0x11;
  std::string unmarked = spoiled;
  unmarked[vox::headerField::magicSize - 1] = ' ';
  const struct {
    const char* name;
    const std::string& bytes;
    bool told;
  } cases[] = {{"spoiled.wav", spoiled, true}, {"unmarked.VOC", unmarked, true}, {"unmarked.wav", unmarked, false}};
  const std::string fault = headerFault(spoiled);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(folder / c.name, c.bytes);
    const auto run = runIn(folder, VOXMAKE_PATH, {c.name, "-o", "out.voc"});
    EXPECT_EQ(run.status, 2);
    const std::string told = std::string("voxmake: ") + c.name + ": cannot read it as a voice file: " + fault + "\n";
    EXPECT_EQ(run.err == told, c.told) << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.voc"));
  }
}

}  // namespace
