// Whole-program tests of voxmake: the built binary on audio files that the tests write through
// libsndfile (with cue points, labels, sampler loops and a comment). Every file made is walked
// by the checker, which must find nothing to report, and played by the block player.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/voxmake_support.h"

namespace fs = std::filesystem;
using voxmake_test::AudioSpec;
using voxmake_test::Block;

namespace {

// The type bytes as Block::type holds them. The terminator has no name here: the expected lists
// below write it as a plain 0.
constexpr std::uint8_t newVoice = 1, continueVoice = 2, silence = 3, marker = 4, ascii = 5, repeatBegin = 6,
                       repeatEnd = 7;

// All that a check may look at after one run. The input is kept so that the wanted samples can be
// computed from the very AudioSpec that was converted. The folder is only a path; the caller's
// TempDir owns the directory.
struct Made {
  AudioSpec input;
  fs::path folder;
  cli::RunResult result;
  // Empty when no output was made; blocks and played are then empty too, because make returns
  // before it fills them.
  std::string file;
  std::vector<Block> blocks;
  voxmake_test::Played played;
};

cli::RunResult runVoxmake(const fs::path& folder, std::vector<std::string> args,
                          const cli::RunOptions& base = {}) {
  // The working directory of base is replaced, while its other settings, such as a file size
  // limit, are kept. Arguments can therefore be bare file names, and messages show them as given.
  cli::RunOptions options = base;
  options.workingDirectory = folder;
  return cli::run(VOXMAKE_PATH, args, options);
}

std::vector<Block> ofType(const std::vector<Block>& blocks, std::uint8_t type) {
  std::vector<Block> out;
  // Keeps the blocks in file order, which the checks on loop counts and on the last continuation
  // block depend on.
  std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(out),
               [&](const Block& b) { return b.type == type; });
  return out;
}

std::vector<std::uint8_t> types(const std::vector<Block>& blocks) {
  std::vector<std::uint8_t> out;
  for (const auto& b : blocks) out.push_back(b.type);
  return out;
}

std::uint16_t le16(const std::string& body, std::size_t at = 0) {
  // The body must hold two bytes from `at` on.
  return vox::readLe16(reinterpret_cast<const std::uint8_t*>(body.data()) + at);
}

// Signal to noise ratio of `got` against `wanted`, over the samples both have. ADPCM that decodes
// with a wrong pack or a decoder state lost between blocks lies near 0 dB or below.
double snrDb(const std::vector<std::uint8_t>& wanted, const std::vector<std::uint8_t>& got) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < std::min(wanted.size(), got.size()); ++i) {
    // Samples are taken as distances from 128, the 8-bit zero line; otherwise that offset would
    // count as signal. If each wanted sample lies 64 from it and each decoded one is off by 8, the
    // ratio is 4096 / 64 = 64, about 18 dB.
    signal += std::pow(wanted[i] - 128.0, 2);
    noise += std::pow(static_cast<double>(wanted[i]) - got[i], 2);
  }
  // The floor on the noise keeps equal sounds from dividing by zero. Samples past the shorter
  // sound are not compared, so a check that cares about the length must test it separately.
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

// Makes `input` into out.voc with `args` and checks what every made file must be: the status,
// the chosen rate on standard output, blocks of types 1 to 7 ended by the terminator as the last
// byte, and a checker walk with nothing reported.
Made make(const cli::TempDir& folder, const AudioSpec& input, const std::vector<std::string>& args,
          int status = 0, const std::string& inputName = "in.wav") {
  Made made;
  made.input = input;
  made.folder = folder.path();
  // Writes in.wav, and the run below out.voc, under fixed names, so a second call needs a folder
  // of its own to leave the first one's files alone.
  voxmake_test::writeAudio(folder / inputName, input);
  std::vector<std::string> all{inputName, "-o", "out.voc"};
  all.insert(all.end(), args.begin(), args.end());
  made.result = runVoxmake(folder.path(), all);
  // The checks here are EXPECT, not ASSERT, because a fatal assertion can only be used in a
  // function that returns void. Later checks therefore run even when the status is wrong.
  EXPECT_EQ(made.result.status, status) << made.result.err;
  made.file = fixtures::readFile(folder / "out.voc");
  // Without this return, blocksOf would throw on the missing file. Callers have to look at
  // made.file before they index made.blocks.
  if (made.file.empty()) {
    ADD_FAILURE() << "no out.voc was made";
    return made;
  }
  EXPECT_EQ(made.result.out.rfind("out.voc: rate ", 0), 0u) << made.result.out;
  // Throws when a block runs past the end or the terminator is missing, so from here on blocks has
  // at least the terminator and back() is valid.
  made.blocks = voxmake_test::blocksOf(made.file);
  EXPECT_EQ(made.blocks.back().offset + 1, made.file.size()) << "the terminator is not the last byte";
  for (const auto& block : made.blocks) {
    // The braces turn the type into an int, which prints as a number; a uint8_t would print as a
    // character.
    EXPECT_LE(block.type, 7) << "a block of type " << int{block.type} << " at " << block.offset;
  }
  cli::RunOptions inFolder;
  inFolder.workingDirectory = folder.path();
  // The checker's exit status alone decides; its output is shown when the check fails.
  const auto walk = cli::run(VOXLINT_PATH, {"out.voc"}, inFolder);
  EXPECT_EQ(walk.status, 0) << walk.out;
  // Play comes last, after the block structure has been walked once by blocksOf and once by the
  // checker.
  made.played = voxmake_test::play(made.file);
  return made;
}

AudioSpec monoTone(std::size_t frames, int rateHz = 8000) {
  AudioSpec audio;
  audio.rateHz = rateHz;
  audio.frames = voxmake_test::tone(frames, rateHz);
  return audio;
}

AudioSpec stereo(std::size_t frames, int rateHz) {
  AudioSpec audio;
  audio.rateHz = rateHz;
  audio.channels = 2;
  // The two channels differ in pitch and level, so the left, the right and the mix are three
  // different sounds and a test can tell which one was kept. Their sum peaks at 0.6 + 0.4 at the
  // most, and its half stays far from clipping.
  const auto left = voxmake_test::tone(frames, rateHz, 440, 0.5);
  const auto right = voxmake_test::tone(frames, rateHz, 1000, 0.3);
  for (std::size_t i = 0; i < frames; ++i) {
    audio.frames.push_back(left[i]);
    audio.frames.push_back(right[i]);
  }
  return audio;
}

// Sound in which runs of digital silence (or of near silence, `level` 8-bit steps from it) lie.
AudioSpec withQuietRuns(std::int16_t level) {
  // The layout is 1000 samples of tone, 800 at `level`, 1000 of tone, 40 at zero and 1000 of tone,
  // 3840 in all. The long run covers samples 1000 to 1799 and the short one 2800 to 2839. The
  // short one is at zero whatever the level.
  AudioSpec audio = monoTone(1000);
  audio.frames.insert(audio.frames.end(), 800, level);  // 100 ms
  auto more = voxmake_test::tone(1000, 8000, 300);
  // A tone's first sample is 0 and would lengthen the run before it. 1000 is about 3.9 steps of
  // 256, so it also lies above a silence level of 2.
  more[0] = 1000;  // the runs end where they are meant to, not a sample later
  audio.frames.insert(audio.frames.end(), more.begin(), more.end());
  audio.frames.insert(audio.frames.end(), 40, 0);  // 5 ms
  audio.frames.insert(audio.frames.end(), more.begin(), more.end());
  return audio;
}

std::vector<std::pair<std::size_t, std::uint16_t>> markersOf(const Made& made) { return made.played.markers; }

void expectExactSound(const Made& made, double rateHz, int channel = -1) {
  // Compares every sample and the length, so it suits 8-bit sound only; the lossy ADPCM cases use
  // snrDb instead.
  EXPECT_EQ(made.played.samples, voxmake_test::expectedSamples(made.input, rateHz, channel));
  // One entry means that the rate never changed. The player's silences are recorded too, so a
  // silence block must be coded at the rate of the sound around it.
  EXPECT_EQ(made.played.rates, std::vector<double>{rateHz});
}

// One conversion and what is special about it; what holds for every output is checked in make. The
// input is a function, so its samples are built only when its case runs.
struct MakeCase {
  const char* name;
  std::function<AudioSpec()> input;
  std::vector<std::string> args;
  std::function<void(const Made&)> check;
  // What voxmake must exit with: 1 for an output made with a warning. Runs that make nothing
  // belong to FaultCase.
  int status = 0;
};

std::vector<MakeCase> makeCases() {
  // A time constant c stands for 1000000 / (256 - c) Hz: 131 gives 1000000 / 125 = 8000 and 165
  // gives 1000000 / 91 = 10989.01. Asked for 11025 Hz, 91 is off by 36 Hz and 90, at 11111.11 Hz,
  // by 86. The checks copy these values with [=], since they run after this function has returned.
  const double rate8000 = 8000, rate10989 = 1000000.0 / 91;
  return {
      {"u8 at the input's rate: one voice block, the samples exact",
       [] { return monoTone(4000); },
       {},
       [=](const Made& m) {
         EXPECT_EQ(m.result.out, "out.voc: rate 8000 Hz, time constant 131 (input 8000 Hz)\n");
         EXPECT_EQ(types(m.blocks), (std::vector<std::uint8_t>{newVoice, 0}));
         // The voice block's two fields: 83h is time constant 131, and 0 is the pack of plain
         // 8-bit samples. The length is given because the string holds a zero byte, at which a
         // plain literal would end.
         EXPECT_EQ(m.blocks[0].body.substr(0, 2), std::string("\x83\x00", 2));
         EXPECT_EQ(m.file.substr(0, vox::headerSize),
                   std::string(vox::headerTemplate.begin(), vox::headerTemplate.end()));
         expectExactSound(m, rate8000);
       }},
      {"u8 from 44100 Hz stereo, mixed and resampled to the time constant nearest 11025 Hz",
       [] { return stereo(22050, 44100); },
       {"--rate", "11025"},
       [=](const Made& m) {
         // The rate reported, and used for the resampling, is the one that the time constant codes
         // and not the 11025 Hz asked for.
         EXPECT_EQ(m.result.out, "out.voc: rate 10989.01 Hz, time constant 165 (asked 11025 Hz)\n");
         expectExactSound(m, rate10989);
         EXPECT_EQ(m.played.samples.size(), 5495u);  // round(22050 * 10989.01 / 44100)
       }},
      {"--channel left keeps the left channel",
       [] { return stereo(8000, 8000); },
       {"--channel", "left"},
       [=](const Made& m) { expectExactSound(m, rate8000, 0); }},
      {"--channel right keeps the right channel",
       [] { return stereo(8000, 8000); },
       {"--channel=right"},
       [=](const Made& m) { expectExactSound(m, rate8000, 1); }},
      {"u8 from a FLAC file at 22050 Hz, to 22222 Hz",
       [] {
         // Of the rates near 22050 Hz, 1000000 / 45 = 22222.22 is off by 172 Hz and 1000000 / 46 =
         // 21739.13 by 311, so the sound is resampled to the first although the input already has
         // the rate asked for.
         AudioSpec audio = monoTone(11025, 22050);
         audio.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
         return audio;
       },
       {"-r", "22050"},
       [=](const Made& m) { expectExactSound(m, 1000000.0 / 45); }},
      {"--block-bytes 100: a voice block and continuation blocks of at most 100 bytes",
       [] { return monoTone(1000); },
       {"--block-bytes", "100"},
       [=](const Made& m) {
         const auto voices = ofType(m.blocks, newVoice);
         const auto continuations = ofType(m.blocks, continueVoice);
         // The assertion leaves only this check function, and it guards the voices[0] below. The
         // 1000 samples split up as 98 + 9 * 100 + 2.
         ASSERT_EQ(voices.size(), 1u);
         EXPECT_EQ(voices[0].body.size(), 100u);  // its two fields and 98 samples
         ASSERT_EQ(continuations.size(), 10u);    // 9 of 100 samples and the last 2
         EXPECT_EQ(continuations.back().body.size(), 2u);
         expectExactSound(m, rate8000);
       }},
      {"markers at the cue points, valued by their numeric labels, else their order",
       [] {
         AudioSpec audio = monoTone(4000);
         // A label counts as a value from 1 to 65535 only. "intro", "0" and "65536" fall back to
         // the cue's place in this list, 3, 4 and 6, and not to its place in time: the sixth cue
         // lies at sample 1700. A cue at 4000, right after the last sample, is still allowed.
         audio.cues = {{0, ""}, {1000, "42"}, {2500, "intro"}, {3000, "0"}, {4000, "65535"}, {1700, "65536"}};
         return audio;
       },
       {},
       [=](const Made& m) {
         EXPECT_EQ(markersOf(m), (std::vector<std::pair<std::size_t, std::uint16_t>>{
                                     {0, 1}, {1000, 42}, {1700, 6}, {2500, 3}, {3000, 4}, {4000, 65535}}));
         expectExactSound(m, rate8000);
       }},
      {"cue labels read where libsndfile does not: before the cue chunk",
       [] {
         AudioSpec audio = monoTone(2000);
         // If the labels were missed, the values would be the cues' places, 1 and 2, so these
         // numbers show that they were found.
         audio.cues = {{500, "7"}, {1500, "300"}};
         audio.labelsBeforeCues = true;
         return audio;
       },
       {},
       [=](const Made& m) {
         EXPECT_EQ(markersOf(m), (std::vector<std::pair<std::size_t, std::uint16_t>>{{500, 7}, {1500, 300}}));
       }},
      {"markers move with the rate: 44100 Hz to 8000 Hz",
       [] {
         AudioSpec audio = monoTone(44100, 44100);
         // The cues are out of order on purpose of the check: 22050 * 8000 / 44100 is 4000 and
         // 11025 becomes 2000. The markers come out by time, but each keeps the number of its
         // place in the list.
         audio.cues = {{22050, ""}, {11025, ""}};
         return audio;
       },
       {"--rate", "8000"},
       [=](const Made& m) {
         EXPECT_EQ(markersOf(m), (std::vector<std::pair<std::size_t, std::uint16_t>>{{2000, 2}, {4000, 1}}));
         expectExactSound(m, rate8000);
       }},
      {"an endless loop (play count 0) is a repeat loop of FFFFh around its samples",
       [] {
         AudioSpec audio = monoTone(4000);
         audio.loops = {{1000, 3000, 0}};
         return audio;
       },
       {},
       [=](const Made& m) {
         // The loop's edges cut the sound into three voice blocks of 1000, 2000 and 1000 samples,
         // each with its own two field bytes.
         EXPECT_EQ(types(m.blocks),
                   (std::vector<std::uint8_t>{newVoice, repeatBegin, newVoice, repeatEnd, newVoice, 0}));
         EXPECT_EQ(le16(m.blocks[1].body), 0xFFFF);
         EXPECT_EQ(m.blocks[0].body.size(), 2u + 1000);
         EXPECT_EQ(m.blocks[2].body.size(), 2u + 2000);
         // play leaves the endless loop after one pass, so the sound equals the input, which holds
         // the loop's samples once.
         expectExactSound(m, rate8000);
       }},
      {"a loop played once (play count 1) repeats 0 times more",
       [] {
         AudioSpec audio = monoTone(4000);
         audio.loops = {{1000, 3000, 1}};
         return audio;
       },
       {},
       [=](const Made& m) {
         ASSERT_EQ(ofType(m.blocks, repeatBegin).size(), 1u);
         // The block's count is the number of repeats after the first pass, one less than the play
         // count of the input.
         EXPECT_EQ(le16(ofType(m.blocks, repeatBegin)[0].body), 0);
         expectExactSound(m, rate8000);
       }},
      {"a loop played 5 times repeats 4 times more; three loops, in their order",
       [] {
         AudioSpec audio = monoTone(4000);
         // Listed out of order: the blocks follow the loops' positions, so the counts come as
         // FFFFh for 1000, 0 for 2500 and 5 - 1 = 4 for 3200.
         audio.loops = {{3200, 3900, 5}, {1000, 2000, 0}, {2500, 3000, 1}};
         return audio;
       },
       {},
       [=](const Made& m) {
         std::vector<std::uint16_t> counts;
         for (const auto& b : ofType(m.blocks, repeatBegin)) counts.push_back(le16(b.body));
         EXPECT_EQ(counts, (std::vector<std::uint16_t>{0xFFFF, 0, 4}));
         EXPECT_EQ(ofType(m.blocks, repeatEnd).size(), 3u);
         expectExactSound(m, rate8000);
       }},
      {"a marker at a loop's start plays inside it, one at its end after it",
       [] {
         AudioSpec audio = monoTone(4000);
         audio.loops = {{1000, 3000, 0}};
         audio.cues = {{1000, "1"}, {3000, "2"}};
         return audio;
       },
       {},
       [=](const Made& m) {
         // The marker at 1000 follows the repeat block, so each pass meets it; the one at 3000
         // follows the repeat's end and is met once.
         EXPECT_EQ(types(m.blocks), (std::vector<std::uint8_t>{newVoice, repeatBegin, marker, newVoice,
                                                               repeatEnd, marker, newVoice, 0}));
       }},
      {"adpcm4: pack 1, a reference byte, every loop edge a new voice block",
       [] {
         // The odd numbers make the first part 1001 samples long, which does not fill whole bytes
         // at two codes each; the loop's 2000 samples and the last 1000 do.
         AudioSpec audio = monoTone(4001);
         audio.loops = {{1001, 3001, 0}};
         return audio;
       },
       {"--format", "adpcm4"},
       [=](const Made& m) {
         EXPECT_EQ(types(m.blocks),
                   (std::vector<std::uint8_t>{newVoice, repeatBegin, newVoice, repeatEnd, newVoice, 0}));
         for (const auto& v : ofType(m.blocks, newVoice)) EXPECT_EQ(v.body[1], '\x01');
         // Its two fields, the reference byte, and two codes a byte.
         EXPECT_EQ(m.blocks[0].body.size(), 3u + 501);
         // The 2000 samples of the loop take 1000 bytes of codes; the reference byte comes on top
         // and stands for no sample of its own.
         EXPECT_EQ(m.blocks[2].body.size(), 3u + 1000);
         EXPECT_EQ(m.blocks[4].body.size(), 3u + 500);
         const auto wanted = voxmake_test::expectedSamples(m.input, rate8000);
         // The loop's block decodes from its own reference byte: alone, it plays as it does in the file.
         const auto alone = voxmake_test::play(
             fixtures::voiceFile(fixtures::block(vox::BlockType::NewVoice, m.blocks[2].body)));
         // The loop starts at played sample 1002, not 1001: the first block's 1001 samples take
         // 501 bytes, which decode to 1002.
         EXPECT_TRUE(std::equal(alone.samples.begin(), alone.samples.end(), m.played.samples.begin() + 1002));
         EXPECT_EQ(alone.samples.size(), 2000u);
         EXPECT_EQ(m.played.samples.size(), 4002u);  // each block's codes fill whole bytes
         // From the loop on, the played sound runs one sample behind the wanted one, so the ratio
         // takes in this shift as well as the coding loss.
         EXPECT_GT(snrDb(wanted, m.played.samples), 5);
       }},
      {"adpcm26: pack 2, three codes a byte",
       [] { return monoTone(3000); },
       {"-f", "adpcm26"},
       [=](const Made& m) {
         ASSERT_EQ(ofType(m.blocks, newVoice).size(), 1u);
         EXPECT_EQ(m.blocks[0].body[1], '\x02');
         EXPECT_EQ(m.blocks[0].body.size(), 3u + 1000);
         EXPECT_GT(snrDb(voxmake_test::expectedSamples(m.input, rate8000), m.played.samples), 5);
       }},
      {"adpcm2 at 11025 Hz: pack 3, four codes a byte, within the rate the mode was made for",
       [] { return monoTone(11025, 11025); },
       {"-f", "adpcm2", "-r", "11025"},
       [=](const Made& m) {
         // Pack 3 is the 2-bit mode. The rate comes out as 10989.01 Hz, just below the 11000 Hz
         // from which the tool warns, hence the empty standard error.
         EXPECT_EQ(m.blocks[0].body[1], '\x03');
         EXPECT_EQ(m.result.err, "");
         const auto wanted = voxmake_test::expectedSamples(m.input, rate10989);
         // The division rounds up: 10989 samples at four codes a byte need 2748 bytes.
         EXPECT_EQ(m.blocks[0].body.size(), 3u + (wanted.size() + 3) / 4);
         EXPECT_GT(snrDb(wanted, m.played.samples), 3);
       }},
      {"adpcm4 in blocks of 4 bytes sounds as in one block, markers on the nearest byte",
       [] {
         AudioSpec audio = monoTone(1001);
         // At two codes a byte, a marker can only lie at an even sample. 301 is halfway between
         // 300 and 302, and the check wants 302.
         audio.cues = {{301, ""}};
         return audio;
       },
       {"-f", "adpcm4", "--block-bytes", "4"},
       [=](const Made& m) {
         EXPECT_EQ(m.blocks[0].body.size(), 4u);  // the fields, the reference byte, one byte of codes
         // Continuation blocks have neither fields nor a reference byte, so all 4 bytes can be
         // codes.
         for (const auto& c : ofType(m.blocks, continueVoice)) EXPECT_LE(c.body.size(), 4u);
         cli::TempDir other;
         const Made whole = make(other, m.input, {"-f", "adpcm4"});
         // The same input in larger blocks must decode alike. A decoder state or reference that
         // did not carry over from block to block would show here.
         EXPECT_EQ(m.played.samples, whole.played.samples);
         EXPECT_EQ(markersOf(m), (std::vector<std::pair<std::size_t, std::uint16_t>>{{302, 1}}));
       }},
      {"--greedy reaches the encoder: the search's sound lies nearer the input",
       [] { return monoTone(4000); },
       {"-f", "adpcm26"},
       [=](const Made& m) {
         cli::TempDir other;
         // Made in a second folder from the same input, so the option is the only difference
         // between the two runs.
         const Made greedy = make(other, m.input, {"-f", "adpcm26", "--greedy"});
         const auto wanted = voxmake_test::expectedSamples(m.input, rate8000);
         // Shows that the option has an effect at all; the ratio below shows which way it goes,
         // with at least 2 dB between the two.
         EXPECT_NE(m.file, greedy.file);
         EXPECT_GT(snrDb(wanted, m.played.samples), snrDb(wanted, greedy.played.samples) + 2);
       }},
      {"a rate above what the pack was made for: a warning, status 1",
       [] { return monoTone(22050, 22050); },
       {"-f", "adpcm2"},
       [=](const Made& m) {
         // With no --rate the input's 22050 Hz is taken and coded as 22222.22 Hz. The whole of
         // standard error is compared, so a second warning would fail the case. The file is made
         // all the same, which make has checked.
         EXPECT_EQ(m.result.err,
                   "voxmake: out.voc: 22222.22 Hz is above the 11000 Hz that the card's "
                   "2-bit ADPCM was made for\n");
       },
       1},
      {"text blocks at the start: the input's comment, then each --text",
       [] {
         AudioSpec audio = monoTone(100);
         audio.comment = "made by a test";
         return audio;
       },
       {"--text", "first", "-t", "second"},
       [=](const Made& m) {
         ASSERT_GE(m.blocks.size(), 4u);
         // Each text ends in a zero byte that counts in the block's length, so the lengths are
         // given: 14 characters and the zero make 15.
         EXPECT_EQ(m.blocks[0].body, std::string("made by a test\0", 15));
         EXPECT_EQ(m.blocks[1].body, std::string("first\0", 6));
         EXPECT_EQ(m.blocks[2].body, std::string("second\0", 7));
         EXPECT_EQ(types(m.blocks), (std::vector<std::uint8_t>{ascii, ascii, ascii, newVoice, 0}));
       }},
      {"--silence 50: a run of 100 ms of digital silence is a silence block, a run of 5 ms is not",
       [] { return withQuietRuns(0); },
       {"--silence", "50"},
       [=](const Made& m) {
         // At 8000 Hz the limit of 50 ms is 400 samples: the run of 800 becomes a block and the
         // run of 40 stays in the sound.
         EXPECT_EQ(types(m.blocks), (std::vector<std::uint8_t>{newVoice, silence, newVoice, 0}));
         // The length in samples, then time constant 131, the same as the voice blocks have.
         EXPECT_EQ(m.blocks[1].body, fixtures::le16(800) + "\x83");
         // The two field bytes and all the rest after the long run: 1000 + 40 + 1000 samples.
         EXPECT_EQ(m.blocks[2].body.size(), 2u + 2040);
         expectExactSound(m, rate8000);
       }},
      {"--silence with a marker inside the run: the run is cut there",
       [] {
         AudioSpec audio = withQuietRuns(0);
         // The cue splits samples 1000 to 1799 into 300 and 500. The first part lasts 37.5 ms,
         // less than the 50 ms asked for, and is still a silence block: the limit applies to the
         // whole run, before it is cut at the marker.
         audio.cues = {{1300, "9"}};
         return audio;
       },
       {"--silence", "50"},
       [=](const Made& m) {
         EXPECT_EQ(types(m.blocks),
                   (std::vector<std::uint8_t>{newVoice, silence, marker, silence, newVoice, 0}));
         EXPECT_EQ(markersOf(m), (std::vector<std::pair<std::size_t, std::uint16_t>>{{1300, 9}}));
         expectExactSound(m, rate8000);
       }},
      {"--silence-level 2: near silence counts",
       [] { return withQuietRuns(2 * 256); },
       {"--silence", "50", "--silence-level", "2"},
       [=](const Made& m) {
         EXPECT_EQ(types(m.blocks), (std::vector<std::uint8_t>{newVoice, silence, newVoice, 0}));
         auto wanted = voxmake_test::expectedSamples(m.input, rate8000);
         // The near silence at 512 would be 130 in 8 bits, but a silence block plays as 128, so
         // the wanted samples are changed to that over the long run. The rest must still match
         // exactly.
         std::fill(wanted.begin() + 1000, wanted.begin() + 1800, 128);
         EXPECT_EQ(m.played.samples, wanted);
       }},
      {"without --silence-level, near silence stays sound",
       [] { return withQuietRuns(2 * 256); },
       {"--silence", "50"},
       [=](const Made& m) {
         // The same input as above, but 130 is not 128, so nothing is cut out.
         EXPECT_EQ(types(m.blocks), (std::vector<std::uint8_t>{newVoice, 0}));
         expectExactSound(m, rate8000);
       }},
  };
}

TEST(VoxmakeTest, MakesEachFormatAndRateWithItsMarkersLoopsTextAndSilence) {
  for (const auto& c : makeCases()) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps one case's out.voc from passing for the next one's.
    cli::TempDir folder;
    const Made made = make(folder, c.input(), c.args, c.status);
    // A check indexes the blocks at once, so it is skipped when no file was made; make has already
    // recorded that failure.
    if (!made.file.empty()) c.check(made);
  }
}

TEST(VoxmakeTest, IdFromCopiesTheIdentificationTextOfAnotherFile) {
  cli::TempDir folder;
  std::string other = fixtures::voiceFile(fixtures::newVoice(131, 0, 10));
  // The new text is exactly as long as the 19 characters it replaces, so the header fields behind
  // it stay where they are.
  other.replace(0, 19, "Another Voice Text!");
  folder.write("other.voc", other);
  const Made made = make(folder, monoTone(100), {"--id-from", "other.voc"});
  std::string wanted(vox::headerTemplate.begin(), vox::headerTemplate.end());
  // The whole header is compared, so nothing but the text may differ from the usual one.
  wanted.replace(0, 19, "Another Voice Text!");
  EXPECT_EQ(made.file.substr(0, vox::headerSize), wanted);
}

TEST(VoxmakeTest, HelpAndVersion) {
  cli::TempDir folder;
  const auto help = runVoxmake(folder.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match at the start only, so the usage line must come first while the
  // rest of the help is free to change.
  EXPECT_EQ(help.out.rfind("Usage: voxmake [OPTION]... INPUT [-o OUT]\n", 0), 0u) << help.out;
  const auto version = runVoxmake(folder.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("voxmake (resonant-voice-tools) ", 0), 0u) << version.out;
}

TEST(VoxmakeTest, WithoutDashOTheOutputIsTheInputsNameWithVoc) {
  cli::TempDir folder;
  // Written directly and not through make, which always passes -o.
  voxmake_test::writeAudio(folder / "song.wav", monoTone(100));
  const auto result = runVoxmake(folder.path(), {"song.wav"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(folder / "song.voc"));
}

// A run that must fail. The message is looked for anywhere in standard error, so an entry may give
// just the beginning of a line where the rest is of no interest.
struct FaultCase {
  const char* name;
  std::function<void(const cli::TempDir&)> prepare;  // writes the inputs
  std::vector<std::string> args;
  std::string message;  // a line of standard error
  cli::RunOptions options = {};
};

std::vector<FaultCase> faultCases() {
  const auto tone = [](const cli::TempDir& d) { voxmake_test::writeAudio(d / "in.wav", monoTone(1000)); };
  cli::RunOptions smallDisk;
  // The 1000 samples take more than 1000 bytes as 8-bit sound, so writing the output goes over
  // this limit and fails part way.
  smallDisk.fileSizeLimit = 500;
  return {
      {"a missing input",
       [](const cli::TempDir&) {},
       {"missing.wav", "-o", "out.voc"},
       "voxmake: missing.wav: cannot read it as audio: "},
      {"an input libsndfile cannot read",
       [](const cli::TempDir& d) { d.write("in.wav", "not audio at all"); },
       {"in.wav", "-o", "out.voc"},
       "voxmake: in.wav: cannot read it as audio: "},
      // libsndfile's own words for it would say the file does not exist.
      {"an MPEG frame head and no stream behind it",
       [](const cli::TempDir& d) { d.write("in.wav", std::string("\xff\xfb\x90\x00", 4) + std::string(100, '\0')); },
       {"in.wav", "-o", "out.voc"},
       "voxmake: in.wav: cannot read it as audio: its data is damaged or in no format that can be read\n"},
      {"an empty input",
       [](const cli::TempDir& d) { voxmake_test::writeAudio(d / "in.wav", monoTone(0)); },
       {"in.wav", "-o", "out.voc"},
       "voxmake: in.wav: holds no samples; nothing was written\n"},
      {"a rate below what a time constant codes",
       tone,
       {"in.wav", "-o", "out.voc", "--rate", "3000"},
       "voxmake: in.wav: 3000 Hz is outside the rates a time constant codes (3906 to 1000000 Hz); nothing "
       "was "
       "written\n"},
      {"a rate above what a time constant codes",
       tone,
       {"in.wav", "-o", "out.voc", "--rate", "1000001"},
       "voxmake: in.wav: 1000001 Hz is outside the rates"},
      {"an input rate outside them, no --rate",
       [](const cli::TempDir& d) { voxmake_test::writeAudio(d / "in.wav", monoTone(1000, 2000)); },
       {"in.wav", "-o", "out.voc"},
       "voxmake: in.wav: 2000 Hz (the input's rate) is outside the rates"},
      {"a cue past the end",
       [](const cli::TempDir& d) {
         AudioSpec audio = monoTone(1000);
         // The first cue is valid, so the message has to name number 2, counted from 1. Sample
         // 1000 would still pass, being the end itself.
         audio.cues = {{10, ""}, {1001, ""}};
         voxmake_test::writeAudio(d / "in.wav", audio);
       },
       {"in.wav", "-o", "out.voc"},
       "voxmake: in.wav: cue point 2 at sample 1001 is past the end (1000 samples); nothing was written\n"},
      {"a loop past the end",
       [](const cli::TempDir& d) {
         AudioSpec audio = monoTone(1000);
         // The start is inside the sound and only the end is past it. AudioSpec gives the end as
         // the sample after the last.
         audio.loops = {{500, 1200, 0}};
         voxmake_test::writeAudio(d / "in.wav", audio);
       },
       {"in.wav", "-o", "out.voc"},
       // The end as the file gives it: the loop's last sample.
       "voxmake: in.wav: loop 1 (samples 500 to 1199) runs past the end (1000 samples); nothing was "
       "written\n"},
      {"an output that is the input",
       tone,
       {"in.wav", "-o", "in.wav"},
       "voxmake: in.wav: is the input; nothing was written\n"},
      {"an output that is the input by another name",
       [&](const cli::TempDir& d) {
         tone(d);
         // A second name for the same file: comparing the two paths as text would not notice it.
         fs::create_hard_link(d / "in.wav", d / "same.wav");
       },
       {"in.wav", "-o", "same.wav"},
       "voxmake: same.wav: is the input; nothing was written\n"},
      {"a voice file without -o, whose output would be itself",
       [](const cli::TempDir& d) { d.write("old.voc", fixtures::voiceFile(fixtures::newVoice(131, 0, 10))); },
       {"old.voc"},
       "voxmake: old.voc: is the input; give -o OUT; nothing was written\n"},
      {"a full disk",
       tone,
       {"in.wav", "-o", "out.voc"},
       "voxmake: out.voc: cannot write: File too large; nothing was written\n",
       smallDisk},
      {"an output that is a folder",
       [&](const cli::TempDir& d) {
         tone(d);
         // The folder exists before the run, so it belongs to the names that must be the same
         // afterwards.
         fs::create_directory(d / "sounds");
       },
       {"in.wav", "-o", "sounds"},
       "voxmake: sounds: Is a directory; nothing was written\n"},
      {"an output in a folder that is not there",
       tone,
       {"in.wav", "-o", "none/out.voc"},
       "voxmake: none/out.voc: cannot create a file in none: No such file or directory\n"},
      {"--strict refuses a rate above what the pack was made for",
       tone,
       {"in.wav", "-o", "out.voc", "-f", "adpcm4", "-r", "22050", "--strict"},
       "voxmake: out.voc: 22222.22 Hz is above the 12000 Hz that the card's 4-bit ADPCM was made for; "
       "nothing was "
       "written (--strict)\n"},
      {"--id-from a missing file",
       tone,
       {"in.wav", "-o", "out.voc", "--id-from", "none.voc"},
       "voxmake: none.voc: cannot open the file to copy the identification text from: No such file or "
       "directory\n"},
      {"--id-from a file too short",
       [&](const cli::TempDir& d) {
         tone(d);
         // Far shorter than a header, so there is no check word to read.
         d.write("short.voc", "Too short");
       },
       {"in.wav", "-o", "out.voc", "--id-from", "short.voc"},
       "voxmake: short.voc: is not a voice file (no header whose check word belongs to its version); nothing "
       "was written\n"},
      {"no input", tone, {"-o", "out.voc"}, "voxmake: no input file\n"},
      {"two inputs",
       tone,
       {"in.wav", "in.wav", "-o", "out.voc"},
       "voxmake: one input file only (given: 2)\n"},
      {"an unknown option", tone, {"in.wav", "--loud"}, "voxmake: unknown option '--loud'\n"},
      {"an unknown short option", tone, {"in.wav", "-q"}, "voxmake: unknown option '-q'\n"},
      {"an option without its value", tone, {"in.wav", "-o"}, "voxmake: option '-o' needs a value\n"},
      {"a long option without its value",
       tone,
       {"in.wav", "--rate"},
       "voxmake: option '--rate' needs a value\n"},
      {"an unknown format",
       tone,
       {"in.wav", "--format", "mp3"},
       "voxmake: unknown format 'mp3' (u8, adpcm4, adpcm26 or adpcm2)\n"},
      {"a block size too small",
       tone,
       {"in.wav", "--block-bytes", "3"},
       "voxmake: invalid --block-bytes '3': a number from 4 to 16777215\n"},
      {"a rate that is no number",
       tone,
       {"in.wav", "--rate", "fast"},
       "voxmake: invalid --rate 'fast': a rate in hertz\n"},
      {"an unknown channel",
       tone,
       {"in.wav", "--channel", "middle"},
       "voxmake: unknown channel 'middle' (mix, left or right)\n"},
      {"a silence of no length",
       tone,
       {"in.wav", "--silence", "0"},
       "voxmake: invalid --silence '0': a number of milliseconds above 0\n"},
      {"a silence level too high",
       tone,
       {"in.wav", "--silence-level", "128"},
       "voxmake: invalid --silence-level '128': a number from 0 to 127\n"},
  };
}

std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order; sorted, two lists can be compared
  // with ==.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VoxmakeTest, EachFaultIsAMessageStatus2AndNothingWritten) {
  for (const auto& c : faultCases()) {
    SCOPED_TRACE(c.name);
    cli::TempDir folder;
    c.prepare(folder);
    // Taken after prepare, so the inputs, links and folders of the case itself do not count as
    // made by the run.
    const auto before = folderNames(folder.path());
    std::string inputBefore = fixtures::readFile(folder / "in.wav");
    const auto result = runVoxmake(folder.path(), c.args, c.options);
    // Status 2 means that nothing was made, unlike 1, which comes with a finished file and a
    // warning.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "a rate printed for a file not made";
    // Besides the output, this finds any temporary file that a failed run forgot to remove.
    EXPECT_EQ(folderNames(folder.path()), before) << "a file was made or left behind";
    // This matters most where the output is the input under the same or another name: opening it
    // for writing would already have emptied it.
    EXPECT_EQ(fixtures::readFile(folder / "in.wav"), inputBefore);
  }
}

TEST(VoxmakeTest, AFailedRunLeavesAnOlderOutputAsItWas) {
  cli::TempDir folder;
  voxmake_test::writeAudio(folder / "in.wav", monoTone(1000));
  folder.write("out.voc", "an older output");
  cli::RunOptions smallDisk;
  // Only the new output is too large for the limit, so the run gets as far as writing before it
  // fails, and the older file must outlive that.
  smallDisk.fileSizeLimit = 500;
  const auto result = runVoxmake(folder.path(), {"in.wav", "-o", "out.voc"}, smallDisk);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(folder.read("out.voc"), "an older output");
  // The list is in sorted order, as folderNames gives it, and has no room for a half-written file.
  EXPECT_EQ(folderNames(folder.path()), (std::vector<std::string>{"in.wav", "out.voc"}));
}

}  // namespace

namespace {

// The peers read a file with their own identification text only, which --id-from takes from a
// file that sox writes. Both must read what voxmake made, and decode its 8-bit sound, voice and
// continuation blocks, to the samples the block player gives.
TEST(VoxmakePeerTest, SoxAndFfmpegReadTheOutputAndDecodeItsSamplesAsTheBlockPlayer) {
  cli::TempDir folder;
  cli::RunOptions inFolder;
  inFolder.workingDirectory = folder.path();
  // -n stands for no input file; the sound comes from synth, 0.01 s of a sine, and the .voc ending
  // picks the format. Only the text at the start of this file is used.
  const auto peer =
      cli::run("sox", {"-n", "-r", "8000", "-c", "1", "-b", "8", "peer.voc", "synth", "0.01", "sine", "440"},
               inFolder);
  ASSERT_EQ(peer.status, 0) << "sox could not write a voice file: " << peer.err;
  // Stereo at 22050 Hz, so the peers decode sound that was mixed and resampled. Blocks of 1000
  // bytes hold 998 samples and then up to 1000 each, which makes 10 continuation blocks for 10989
  // samples.
  const Made made =
      make(folder, stereo(22050, 22050), {"--id-from", "peer.voc", "-r", "11025", "--block-bytes", "1000"});
  // make only records a failure and goes on, so the test has to stop here itself.
  ASSERT_FALSE(made.file.empty());
  ASSERT_GT(ofType(made.blocks, continueVoice).size(), 5u);
  EXPECT_EQ(made.file.substr(0, 19), fixtures::readFile(folder / "peer.voc").substr(0, 19));

  const auto info = cli::run("sox", {"--i", "out.voc"}, inFolder);
  EXPECT_EQ(info.status, 0) << info.err;
  // The peers give the rate as a whole number, 10989 for 10989.01 Hz.
  EXPECT_NE(info.out.find("Sample Rate    : 10989\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Channels       : 1\n"), std::string::npos) << info.out;
  const auto probe = cli::run("ffprobe",
                              {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                               "-of", "default=noprint_wrappers=1", "out.voc"},
                              inFolder);
  EXPECT_EQ(probe.status, 0) << probe.err;
  // The wrappers are off, so the output is just these three lines and can be compared whole.
  EXPECT_EQ(probe.out, "codec_name=pcm_u8\nsample_rate=10989\nchannels=1\n");

  // Raw unsigned 8-bit output has no header, so its bytes are the samples and can be compared with
  // the block player's directly.
  const auto soxRaw =
      cli::run("sox", {"out.voc", "-t", "raw", "-e", "unsigned", "-b", "8", "sox.raw"}, inFolder);
  EXPECT_EQ(soxRaw.status, 0) << soxRaw.err;
  const auto ffmpegRaw =
      cli::run("ffmpeg", {"-v", "error", "-y", "-i", "out.voc", "-f", "u8", "ffmpeg.raw"}, inFolder);
  EXPECT_EQ(ffmpegRaw.status, 0) << ffmpegRaw.err;
  const std::string ours(made.played.samples.begin(), made.played.samples.end());
  // One second of input: 22050 * 10989.01 / 22050, rounded.
  EXPECT_EQ(ours.size(), 10989u);
  // Compared inside EXPECT_TRUE, so a difference prints the short message and not two strings of
  // 10989 bytes.
  EXPECT_TRUE(fixtures::readFile(folder / "sox.raw") == ours) << "sox decodes other samples";
  EXPECT_TRUE(fixtures::readFile(folder / "ffmpeg.raw") == ours) << "ffmpeg decodes other samples";
}

}  // namespace
