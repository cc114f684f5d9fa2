// Whole-program tests of the renderer: the built binary on voice files made with the test
// kit, the written files read back through libsndfile (and by sox and ffprobe), their samples
// compared with what the driver's block player gives for the same data.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "common/voice_format.h"
#include "sound/block_player.h"
#include "sound/resampling/stretch_mixer.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/cue_points.h"
#include "tests/cli/tmux_support.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// The path comes from a macro that must be defined when this source is compiled, so the tests
// start that very binary and not one found by name, as they do for sox and ffprobe.
const std::string voxrender = VOXRENDER_PATH;

// A voice block codes its rate in one byte as 1000000 / (256 - code): 0x9C is 156, so 1000000 /
// 100 gives 10000 Hz. These three codes divide without a remainder, which lets the cases below
// state frame counts and marker positions as whole numbers.
constexpr std::uint8_t tc10k = 0x9C;  // 10000 Hz
constexpr std::uint8_t tc5k = 0x38;   // 5000 Hz
constexpr std::uint8_t tc20k = 0xCE;  // 20000 Hz

// What libsndfile reads back from a written file.
struct ReadBack {
  // Stays false when libsndfile refuses the file. Tests assert it before they compare anything
  // else, as the other fields then hold only their defaults.
  bool opened = false;
  int rateHz = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
  std::vector<std::pair<std::uint32_t, std::string>> cues;  // position, label
  // Start and end in frames, the end being the first frame after the loop: 16 frames that begin at
  // frame 40 are {40, 56}.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> loops;
  // Runs in step with `loops`, index by index. A count of 0 means endless.
  std::vector<std::uint32_t> loopCounts;
  std::string comment;
  // The samples are interleaved, so one frame is one sample for each channel. The test for 0
  // channels keeps a file that did not open from dividing by zero.
  std::uint64_t frames() const {
    return channels == 0 ? 0 : samples.size() / static_cast<std::size_t>(channels);
  }
};

// Opens the file with libsndfile for its samples, loops and comment, while the cue points come
// from a helper of the test kit that is given the path. A file that cannot be opened gives a
// result with `opened` false instead of a test failure here, so the caller decides.
ReadBack readBack(const fs::path& path) {
  ReadBack r;
  // libsndfile wants the format field to be zero before a file is opened for reading, which the
  // empty braces see to.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return r;
  r.opened = true;
  r.rateHz = info.samplerate;
  r.channels = info.channels;
  // The buffer is sized in samples, but the read below counts in frames. For stereo the vector
  // must therefore hold twice the number passed to sf_readf_short.
  r.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, r.samples.data(), info.frames);
  for (const auto& point : cli::cuePoints(path)) r.cues.emplace_back(point.frame, point.label);
  SF_INSTRUMENT instrument{};
  // The command gives false when the file has no instrument data, and the loops then stay empty,
  // which is what the cases without an endless loop expect.
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument)) {
    for (int i = 0; i < instrument.loop_count; ++i) {
      r.loops.emplace_back(instrument.loops[i].start, instrument.loops[i].end);
      r.loopCounts.push_back(instrument.loops[i].count);
    }
  }
  // The text belongs to the open handle, so it is copied into the result before sf_close. A null
  // pointer means that there is no comment, and the field stays empty.
  if (const char* comment = sf_get_string(file, SF_STR_COMMENT)) r.comment = comment;
  sf_close(file);
  return r;
}

// The samples of the driver's block player for a voice file, read as the live driver reads
// it (the stretches in turn, from the header's first block), mono stretches on both channels
// when `channels` is 2.
std::vector<std::int16_t> playerSamples(const std::string& file, int channels) {
  const auto bytes = toBytes(file);
  // The header holds the offset of the first block as a 16-bit little-endian number. It is read
  // rather than taken as 26, since one case puts its first block at byte 30.
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  sound::BlockPlayer player(bytes.data() + first, bytes.size() - first, {});
  std::vector<std::int16_t> out;
  // Room for 256 frames of stereo, the most that one read below asks for.
  std::int16_t buffer[512];
  // Ends when the player says so, or after 1000 reads in a row without a frame. A single empty
  // read is no end, and any read that gives frames sets the count back to 0. The limit keeps a
  // player that neither plays nor ends from hanging the test.
  for (int idle = 0; !player.ended() && idle < 1000;) {
    sound::Stretch stretch;
    // The stretch is filled in by the read, and its channel count may differ from one read to the
    // next, so the copy below uses the count that came with these frames.
    const std::size_t frames = player.read(buffer, 256, stretch);
    idle = frames == 0 ? idle + 1 : 0;
    for (std::size_t i = 0; i < frames; ++i) {
      // The remainder picks the source channel. A mono stretch gives c % 1 = 0 for both outputs,
      // so its sample is written twice; a stereo stretch gives 0 and 1, left and right in turn.
      for (int c = 0; c < channels; ++c)
        out.push_back(buffer[i * static_cast<std::size_t>(stretch.channels) +
                             static_cast<std::size_t>(c % stretch.channels)]);
    }
  }
  return out;
}

// Unsigned 8-bit sound has its middle at 128. Each byte is moved to a signed value and scaled to
// 16 bits: 0x80 gives 0, 0x00 gives -32768 and 0xFF gives 127 * 256 = 32512, so the top of the
// 16-bit range is not reached.
std::vector<std::int16_t> unsigned8(const std::string& bytes) {
  std::vector<std::int16_t> out;
  for (unsigned char b : bytes) out.push_back(static_cast<std::int16_t>((b - 128) * 256));
  return out;
}

// Here `times` is the number of passes in the output, one more than the repeat count in a voice
// file: repeatBegin(2) is matched by repeated(part, 3).
std::vector<std::int16_t> repeated(const std::vector<std::int16_t>& part, int times) {
  std::vector<std::int16_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Joins two runs of samples so that an expectation reads in playing order. The left side is taken
// by value: a chain such as a + b + c appends to a copy and leaves the named vectors as they were.
std::vector<std::int16_t> operator+(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::int16_t> zeros(std::size_t count) { return std::vector<std::int16_t>(count, 0); }

using Cues = std::vector<std::pair<std::uint32_t, std::string>>;
using Loops = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

const std::string tone = samples(40);       // 40 distinct bytes
const std::string shortTone = samples(16);  // the first 16 of them

// One voice file with the output it should give. Rate, channels, cue positions and loop bounds are
// those of the written file, in its frames, not those of the blocks. Where asPlayer is set,
// `expected` is left empty, because the test works the samples out itself.
struct RenderCase {
  const char* feature;
  std::string file;
  std::vector<std::string> args;
  int rateHz;
  int channels;
  // The samples expected: those of the block player itself for the file, or given.
  bool asPlayer;
  std::vector<std::int16_t> expected;
  Cues cues;
  Loops loops;
  std::string comment;
};

// The type 8 row shows how an extended head overrides the voice block after it. Its 16-bit code
// gives 256000000 / (65536 - 0xF000) = 62500 samples a second over both channels, so 31250 Hz in
// stereo, although the voice block's own time constant of 0 would mean 3906.25 Hz in mono.
std::vector<RenderCase> renderCases() {
  // These samples are worked out by arithmetic alone, without the block player. Rows built on them
  // would therefore still notice a mistake that the player and the renderer share, which the
  // asPlayer rows cannot.
  const std::vector<std::int16_t> toneSamples = unsigned8(tone);
  const std::vector<std::int16_t> shortSamples = unsigned8(shortTone);
  // Silence keeps its time and not its frame count: 7 frames at 5000 Hz last 1.4 ms, which is 14
  // frames at 10000 Hz. A sampler loop spans all the passes written: with 40 frames ahead of it
  // and three passes of 16, it runs from 40 to 88. The last row builds its header by hand: 20
  // bytes of text, three 16-bit words and four filler bytes put the first block at byte 30.
  return {
      {"8-bit voice at its time constant's rate, bit-exact",
       voiceFile(newVoice(0xA5, 0, tone)),
       {},
       10989,
       1,
       true,
       {},
       {},
       {},
       ""},
      {"continuation blocks keep the voice going",
       voiceFile(newVoice(tc10k, 0, tone) + continueVoice(shortTone)),
       {},
       10000,
       1,
       false,
       toneSamples + shortSamples,
       {},
       {},
       ""},
      {"4-bit ADPCM with the card's rules, its reference byte not played",
       voiceFile(newVoice(tc10k, 1, tone) + continueVoice(shortTone)),
       {},
       10000,
       1,
       true,
       {},
       {},
       {},
       ""},
      {"2.6-bit ADPCM", voiceFile(newVoice(tc10k, 2, tone)), {}, 10000, 1, true, {}, {}, {}, ""},
      {"2-bit ADPCM", voiceFile(newVoice(tc10k, 3, tone)), {}, 10000, 1, true, {}, {}, {}, ""},
      {"type 9 signed 16-bit stereo",
       voiceFile(newVoiceHead(44100, 16, 2, 4, tone)),
       {},
       44100,
       2,
       true,
       {},
       {},
       {},
       ""},
      {"type 9 A-law", voiceFile(newVoiceHead(8000, 8, 1, 6, tone)), {}, 8000, 1, true, {}, {}, {}, ""},
      {"type 9 mu-law", voiceFile(newVoiceHead(8000, 8, 1, 7, tone)), {}, 8000, 1, true, {}, {}, {}, ""},
      {"type 8 makes the next voice block stereo",
       voiceFile(extendedVoice(0xF000, 0, 1) + newVoice(0, 0, tone)),
       {},
       31250,
       2,
       true,
       {},
       {},
       {},
       ""},
      {"stereo where one block is: a mono block on both channels",
       voiceFile(newVoiceHead(22050, 8, 1, 0, shortTone) + newVoiceHead(22050, 16, 2, 4, tone)),
       {},
       22050,
       2,
       true,
       {},
       {},
       {},
       ""},
      {"silence at the sound's rate: exact to the sample",
       voiceFile(newVoice(tc10k, 0, shortTone) + silence(1000, tc10k) + newVoice(tc10k, 0, shortTone)),
       {},
       10000,
       1,
       false,
       shortSamples + zeros(1000) + shortSamples,
       {},
       {},
       ""},
      {"silence at another rate: its own length at the output rate, no resampling",
       voiceFile(newVoice(tc10k, 0, shortTone) + silence(7, tc5k) + newVoice(tc10k, 0, shortTone)),
       {},
       10000,
       1,
       false,
       shortSamples + zeros(14) + shortSamples,
       {},
       {},
       ""},
      {"silence alone takes its own rate",
       voiceFile(silence(300, tc5k)),
       {},
       5000,
       1,
       false,
       zeros(300),
       {},
       {},
       ""},
      {"a counted loop: count + 1 passes",
       voiceFile(repeatBegin(2) + newVoice(tc10k, 0, shortTone) + repeatEnd()),
       {},
       10000,
       1,
       false,
       repeated(shortSamples, 3),
       {},
       {},
       ""},
      {"an endless loop, --loops 1, and its sampler loop",
       voiceFile(newVoice(tc10k, 0, tone) + repeatBegin(0xFFFF) + newVoice(tc10k, 0, shortTone) +
                 repeatEnd() + newVoice(tc10k, 0, shortTone)),
       {"--loops", "1"},
       10000,
       1,
       false,
       toneSamples + shortSamples + shortSamples,
       {},
       {{40, 56}},
       ""},
      {"an endless loop, --loops 3: three passes under one sampler loop",
       voiceFile(newVoice(tc10k, 0, tone) + repeatBegin(0xFFFF) + newVoice(tc10k, 0, shortTone) +
                 repeatEnd()),
       {"--loops", "3"},
       10000,
       1,
       false,
       toneSamples + repeated(shortSamples, 3),
       {},
       {{40, 88}},
       ""},
      {"markers as cue points at their samples, labelled with their value",
       voiceFile(marker(4660) + newVoice(tc10k, 0, tone) + marker(7) + silence(10, tc5k) + marker(65535) +
                 newVoice(tc10k, 0, shortTone)),
       {},
       10000,
       1,
       false,
       toneSamples + zeros(20) + shortSamples,
       {{0, "4660"}, {40, "7"}, {60, "65535"}},
       {},
       ""},
      {"a marker in a counted loop: a cue point on every pass",
       voiceFile(repeatBegin(1) + marker(3) + newVoice(tc10k, 0, shortTone) + repeatEnd()),
       {},
       10000,
       1,
       false,
       repeated(shortSamples, 2),
       {{0, "3"}, {16, "3"}},
       {},
       ""},
      {"text blocks as the comment",
       voiceFile(ascii("first words") + newVoice(tc10k, 0, shortTone) + ascii("last words")),
       {},
       10000,
       1,
       true,
       {},
       {},
       {},
       "first words\nlast words"},
      {"another identification text and a later first block",
       std::string("Made by another program").substr(0, 20) + le16(30) + le16(0x010A) +
           le16(vox::versionCheckWord(0x010A)) + "????" + newVoice(tc10k, 0, tone) + terminator(),
       {},
       10000,
       1,
       false,
       toneSamples,
       {},
       {},
       ""},
  };
}

// Runs the binary once per row with no output name, so the result is expected beside the input as
// in.wav. Standard error must be wholly empty: a stray warning on a sound file fails the row even
// if the samples are right.
TEST(VoxrenderTest, RendersEachFeatureAsThePlayerPlaysIt) {
  for (const auto& c : renderCases()) {
    SCOPED_TRACE(c.feature);
    // A new folder for each row, so an in.wav left by an earlier row cannot be read in place of
    // one that was not written.
    TempDir dir;
    dir.write("in.voc", c.file);
    std::vector<std::string> args = c.args;
    args.push_back((dir / "in.voc").string());
    const auto run = cli::run(voxrender, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ReadBack got = readBack(dir / "in.wav");
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.rateHz, c.rateHz);
    EXPECT_EQ(got.channels, c.channels);
    const auto expected = c.asPlayer ? playerSamples(c.file, c.channels) : c.expected;
    // Without this check a player that gave nothing would match an output that holds nothing, and
    // the row would pass without comparing a sample.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got.samples, expected);
    EXPECT_EQ(got.cues, c.cues);
    EXPECT_EQ(got.loops, c.loops);
    for (auto count : got.loopCounts) EXPECT_EQ(count, 0u) << "a sampler loop is endless";
    EXPECT_EQ(got.comment, c.comment);
  }
}

// What the live driver's stretch mixer gives for a voice file at `rateHz`, called as a device
// calls it (a few hundred frames at a time), its first `frames` frames: stereo, or the left
// channel for mono.
std::vector<std::int16_t> resamplerSamples(const std::string& file, int rateHz, int channels,
                                           std::size_t frames) {
  const auto bytes = toBytes(file);
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  sound::BlockPlayer player(bytes.data() + first, bytes.size() - first, {});
  sound::StretchMixer resampler(rateHz);
  // The mixer writes interleaved stereo here even when the caller wants mono, hence two samples
  // per frame and the step of 2 * at below.
  std::vector<std::int16_t> stereo(2 * frames);
  for (std::size_t at = 0; at < frames; at += 256) {
    // The last call asks only for what is left. For 1300 frames there are five calls of 256 and
    // then one of 20, so the buffer is not overrun.
    resampler.render(player, stereo.data() + 2 * at, std::min<std::size_t>(256, frames - at));
  }
  if (channels == 2) return stereo;
  std::vector<std::int16_t> mono(frames);
  // Takes the left sample of each pair.
  for (std::size_t i = 0; i < frames; ++i) mono[i] = stereo[2 * i];
  return mono;
}

// As RenderCase, but with no samples listed: they come from the mixer, run for exactly `frames`
// frames. That makes the length part of the expectation, so it has to be worked out by hand for
// each row.
struct ResampledCase {
  const char* feature;
  std::string file;
  std::vector<std::string> args;
  int rateHz;
  int channels;
  std::uint64_t frames;
  Cues cues;
};

TEST(VoxrenderTest, RendersRatesThatDifferThroughTheLiveResampler) {
  // Lengths are times carried over to the output rate. In the first row 500 frames at 5000 Hz
  // become 1000 at 10000 Hz, which places marker 1, and 300 more make 1300. In the second, 200
  // frames at 5000 Hz become 800 at 20000 Hz, the silence adds 100, so marker 3 falls at 900. In
  // the third, 4000 bytes of 16-bit stereo are 1000 frames, and 500 frames at 11025 Hz double to
  // 1000.
  const ResampledCase cases[] = {
      {"two rates: the highest, markers at their time",
       voiceFile(newVoice(tc5k, 0, samples(500)) + marker(1) + newVoice(tc10k, 0, samples(300)) + marker(2)),
       {},
       10000,
       1,
       1300,
       {{1000, "1"}, {1300, "2"}}},
      {"a silence between rates keeps its time",
       voiceFile(newVoice(tc5k, 0, samples(200)) + silence(100, tc20k) + marker(3) +
                 newVoice(tc20k, 0, samples(400))),
       {},
       20000,
       1,
       1300,
       {{900, "3"}}},
      {"stereo and mono at two rates",
       voiceFile(newVoiceHead(22050, 16, 2, 4, samples(4000)) + newVoiceHead(11025, 8, 1, 0, samples(500))),
       {},
       22050,
       2,
       2000,
       {}},
      {"--rate resamples a one-rate file",
       voiceFile(newVoice(tc10k, 0, samples(1000)) + marker(9)),
       {"--rate", "44100"},
       44100,
       1,
       4410,
       {{4410, "9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    TempDir dir;
    dir.write("in.voc", c.file);
    std::vector<std::string> args = c.args;
    args.push_back((dir / "in.voc").string());
    const auto run = cli::run(voxrender, args);
    EXPECT_EQ(run.status, 0) << run.err;
    const ReadBack got = readBack(dir / "in.wav");
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.rateHz, c.rateHz);
    EXPECT_EQ(got.channels, c.channels);
    EXPECT_EQ(got.frames(), c.frames);
    // Sample for sample, with no tolerance: the renderer has to give the same result as the mixer
    // fed 256 frames at a time, however it splits its own calls.
    EXPECT_EQ(got.samples, resamplerSamples(c.file, c.rateHz, c.channels, c.frames));
    EXPECT_EQ(got.cues, c.cues);
  }
}

// Every cue point that libsndfile gives back, and the files beside the output (a temporary
// file left behind would show here).
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  // Folders are listed too, by their bare name, but what lies inside them is not.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory is read in no defined order. Sorting makes the result comparable with a literal
  // list, which must itself be written in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

// One run that goes wrong, with all that it may leave behind. In these rows status 1 goes with a
// file that was rendered with a warning, so in.wav is present afterwards, and status 2 goes with
// nothing rendered. The lists in filesAfter must be in sorted order, as filesIn returns them.
struct FaultCase {
  const char* fault;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes; a name ending in / is a folder
  std::vector<std::string> args;                           // "@" stands for the folder
  int status;
  std::string message;  // standard error, "@" the folder
  std::vector<std::string> filesAfter;
};

std::vector<FaultCase> faultCases() {
  const std::string good = voiceFile(newVoice(tc10k, 0, tone));
  // The header takes 26 bytes and the first voice block 4 + 2 + 16 = 22, so the second block
  // starts at byte 48. It claims 100 bytes but brings only 7, its two head bytes and five samples,
  // which are the numbers the message must name.
  const std::string cut = headerTemplate() + newVoice(tc10k, 0, shortTone) +
                          block(vox::BlockType::NewVoice, 100, bytes({tc10k, 0}) + "abcde");
  // Offsets follow from the block sizes. A voice block with the 40-byte tone takes 46 bytes, so
  // the data after it is at 26 + 46 = 72. A type 9 block with two samples takes 4 + 12 + 2 = 18,
  // hence 26, 44 and 62. After a voice block comes an 8-byte extended head, so the block it
  // governs is at 80. The last row plays 100 passes of 40 frames, 0.4 s, which exceeds both the
  // 0.1 s given and ten times 0.004 s.
  return {
      {"a missing input", {}, {"@/nope.voc"}, 2, "voxrender: @/nope.voc: No such file or directory\n", {}},
      {"a folder as input", {}, {"@"}, 2, "voxrender: @: Is a directory\n", {}},
      {"not a voice file: the check word",
       {{"in.voc", headerWithCheck(0x010A, 0x1234) + newVoice(tc10k, 0, tone) + terminator()}},
       {"@/in.voc"},
       2,
       "voxrender: @/in.voc: not a voice file: byte 24: the check word 1234h does not belong to version "
       "010Ah\n",
       {"in.voc"}},
      {"not a voice file: too short",
       {{"in.voc", headerTemplate()}},
       {"@/in.voc"},
       2,
       "voxrender: @/in.voc: not a voice file: 26 bytes, shorter than a header and a block\n",
       {"in.voc"}},
      {"a first block past the end",
       {{"in.voc", header(500) + terminator()}},
       {"@/in.voc"},
       2,
       "voxrender: @/in.voc: byte 20: the first block's offset 500 lies at or past the end of the file (27 "
       "bytes)\n",
       {"in.voc"}},
      {"a block that runs past the end: what the player plays, and a warning",
       {{"in.voc", cut}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 48: the block claims 100 bytes and the file holds 7; what is there was "
       "rendered\n",
       {"in.voc", "in.wav"}},
      {"no terminator",
       {{"in.voc", headerTemplate() + newVoice(tc10k, 0, tone)}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 72: the data ends without a terminator\n",
       {"in.voc", "in.wav"}},
      // Blocks the player passes over without a sound: each told with its offset, the rest
      // rendered. Byte 26 is the first block.
      {"an unknown block type 0Ah",
       {{"in.voc", voiceFile(block(0x0A, 3, "abc") + newVoice(tc10k, 0, tone))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: block type 0Ah is unknown; its 3 bytes were passed over\n",
       {"in.voc", "in.wav"}},
      {"an unknown block type 0Ch alone: an empty output is no clean render",
       {{"in.voc", voiceFile(block(0x0C, 2, "ab"))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: block type 0Ch is unknown; its 2 bytes were passed over\n",
       {"in.voc", "in.wav"}},
      {"a type 9 block at 0 Hz",
       {{"in.voc", voiceFile(newVoiceHead(0, 8, 1, 0, tone) + newVoice(tc10k, 0, tone))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: the type 9 block's rate is 0 Hz; the block was passed over\n",
       {"in.voc", "in.wav"}},
      {"type 9 blocks of 0, 255 and 3 channels",
       {{"in.voc", voiceFile(newVoiceHead(8000, 8, 0, 0, "ab") + newVoiceHead(8000, 8, 255, 0, "ab") +
                             newVoiceHead(8000, 12, 3, 0, "ab"))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: the type 9 block has 0 channels (8-bit), and only 1 or 2 are played; the "
       "block was passed over\n"
       "voxrender: @/in.voc: byte 44: the type 9 block has 255 channels (8-bit), and only 1 or 2 are played; "
       "the block was passed over\n"
       "voxrender: @/in.voc: byte 62: the type 9 block has 3 channels (12-bit), and only 1 or 2 are played; "
       "the block was passed over\n",
       {"in.voc", "in.wav"}},
      {"a type 9 block of an unknown codec",
       {{"in.voc", voiceFile(newVoiceHead(8000, 4, 1, 0x0200, tone))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: the type 9 block's codec 0200h is not one that is played (0000h, 0004h, "
       "0006h, 0007h); the block was passed over\n",
       {"in.voc", "in.wav"}},
      {"voice blocks of a pack that is not played, by itself and by an extended head",
       {{"in.voc", voiceFile(newVoice(tc10k, 4, tone) + extendedVoice(0xD8F0, 7, 0) + newVoice(tc10k, 0, tone) +
                             newVoice(tc10k, 0, tone))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: the voice block's pack 4 is not one that is played (0 to 3); its samples "
       "sound as silence\n"
       "voxrender: @/in.voc: byte 80: the voice block's pack 7 is not one that is played (0 to 3); its samples "
       "sound as silence\n",
       {"in.voc", "in.wav"}},
      {"a type 9 block shorter than its head",
       {{"in.voc", voiceFile(block(vox::BlockType::NewVoiceHead, 5, "abcde"))}},
       {"@/in.voc"},
       1,
       "voxrender: @/in.voc: byte 26: the type 9 block holds 5 bytes, less than its 12-byte head; the block "
       "was passed over\n",
       {"in.voc", "in.wav"}},
      {"an output that is the input",
       {{"in.wav", good}},
       {"@/in.wav"},
       2,
       "voxrender: @/in.wav: is the input; not rendered\n",
       {"in.wav"}},
      {"an output that is the input by another name",
       {{"in.wav", good}},
       {"-o", "@/./in.wav", "@/in.wav"},
       2,
       "voxrender: @/./in.wav: is the input; not rendered\n",
       {"in.wav"}},
      {"an output that is a folder",
       {{"in.voc", good}, {"out.wav/", ""}},
       {"-o", "@/out.wav", "@/in.voc"},
       2,
       "voxrender: @/out.wav: Is a directory; not rendered\n",
       {"in.voc", "out.wav"}},
      {"an unknown output format",
       {{"in.voc", good}},
       {"-o", "@/out.mp3", "@/in.voc"},
       2,
       "voxrender: @/out.mp3: unknown output format: the name should end in .wav, .flac, .aiff or .ogg, or -t name the type\n",
       {"in.voc"}},
      {"longer than --max-seconds",
       {{"in.voc", voiceFile(repeatBegin(99) + newVoice(tc10k, 0, tone) + repeatEnd())}},
       {"--max-seconds", "0.1", "@/in.voc"},
       2,
       "voxrender: @/in.voc: the render would last 0.4 s, longer than --max-seconds 0.1 and 10 times the "
       "file played once (0.004 s); nothing was written\n",
       {"in.voc"}},
  };
}

// Puts the real folder in place of each "@", so the tables can be written before the folder
// exists. The search starts again from the beginning after a replacement, so it relies on the
// folder's own path holding no "@". Text without one comes back unchanged.
std::string withFolder(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.string());
  return text;
}

TEST(VoxrenderTest, FaultsAreToldWithTheFileAndLeaveNoPartialOutput) {
  for (const auto& c : faultCases()) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    for (const auto& [name, content] : c.files) {
      // The trailing slash marks a folder to create, and the bytes paired with it are ignored. One
      // row uses this to put a folder where the output should go.
      if (name.back() == '/') {
        fs::create_directory(dir / name);
      } else {
        dir.write(name, content);
      }
    }
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(withFolder(a, dir.path()));
    const auto run = cli::run(voxrender, args);
    EXPECT_EQ(run.status, c.status);
    // The whole of standard error is compared, so an extra line or a repeated message fails the
    // row as well as a wrong one.
    EXPECT_EQ(run.err, withFolder(c.message, dir.path()));
    // The full listing shows both a missing output and anything left over, such as a temporary
    // file after a refused render.
    EXPECT_EQ(filesIn(dir.path()), c.filesAfter);
  }
}

// The two names have nothing in common, so the program has to find that both lead to the same
// file. Comparing the paths as text would not be enough.
TEST(VoxrenderTest, AnOutputLinkedToTheInputIsRefused) {
  TempDir dir;
  const std::string good = voiceFile(newVoice(tc10k, 0, tone));
  dir.write("in.voc", good);
  fs::create_symlink(dir / "in.voc", dir / "link.wav");
  const auto run = cli::run(voxrender, {"-o", (dir / "link.wav").string(), (dir / "in.voc").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "link.wav").string() + ": is the input; not rendered\n");
  // Writing through the link would replace the input itself, so its bytes are read again and
  // compared with what was put there.
  EXPECT_EQ(dir.read("in.voc"), good);
}

// A write that fails half-way (the file size limit stands in for a full disk) leaves the old
// output as it was and no temporary file beside it.
TEST(VoxrenderTest, AFailedWriteKeepsTheOldOutput) {
  TempDir dir;
  // 30000 samples become 60000 bytes of 16-bit output, well over the limit of 8192 set below, so
  // the write is certain to break off part of the way through.
  dir.write("in.voc", voiceFile(newVoice(tc10k, 0, samples(30000))));
  dir.write("in.wav", "the old output");
  cli::RunOptions options;
  options.fileSizeLimit = 8192;
  const auto run = cli::run(voxrender, {(dir / "in.voc").string()}, options);
  EXPECT_EQ(run.status, 2);
  // Only the start of the message is compared; the reason that follows it is left open.
  EXPECT_NE(run.err.find("voxrender: " + (dir / "in.wav").string() + ": cannot write"), std::string::npos)
      << run.err;
  EXPECT_EQ(dir.read("in.wav"), "the old output");
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.voc", "in.wav"}));
}

TEST(VoxrenderTest, OneBadInputDoesNotStopTheOthers) {
  TempDir dir;
  dir.write("a.voc", voiceFile(newVoice(tc10k, 0, tone)));
  // The header check reads text as numbers here. Bytes 22 and 23 are "l" and ",", so the version
  // word is 2C6Ch, and bytes 24 and 25 are a space and "b", so the check word is 6220h. Changing
  // this sentence changes the message expected below.
  dir.write("b.voc", "not a voice file at all, but long enough");
  dir.write("c.voc", voiceFile(newVoice(tc20k, 0, shortTone)));
  // One worker and three must give the same status, message and files, so the result does not
  // depend on how the inputs are shared out.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const auto run = cli::run(voxrender, {"-j", jobs, "-d", dir.path().string(), (dir / "a.voc").string(),
                                          (dir / "b.voc").string(), (dir / "c.voc").string()});
    // Status 1 because the other inputs were rendered. The same kind of bad file given alone ends
    // with 2, as the fault table has it.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "voxrender: " + (dir / "b.voc").string() +
                  ": not a voice file: byte 24: the check word 6220h does not belong to version 2C6Ch\n");
    EXPECT_EQ(readBack(dir / "a.wav").frames(), 40u);
    EXPECT_EQ(readBack(dir / "c.wav").rateHz, 20000);
    EXPECT_FALSE(fs::exists(dir / "b.wav"));
    // The outputs are removed so that the round with three workers cannot pass on the files
    // written by the round before.
    fs::remove(dir / "a.wav");
    fs::remove(dir / "c.wav");
  }
}

// Files rendered side by side, each with three warnings: each file's lines stay together, in
// the order of the inputs. The files hold more markers and text than a WAV file keeps: what is
// kept is read back whole, labels included.
TEST(VoxrenderTest, MessagesOfParallelRendersStayGroupedByFile) {
  TempDir dir;
  std::string blocks = ascii(std::string(2500, 't'));
  // Each marker is followed by a single sample, so marker number i falls at frame i. Its value
  // counts down from 65535, which keeps label and position apart: the first is 65535 at frame 0,
  // the last one kept is 64136 at frame 1399.
  for (int i = 0; i < 1500; ++i)
    blocks += marker(static_cast<std::uint16_t>(65535 - i)) + newVoice(tc10k, 0, "x");
  const std::string file = headerTemplate() + blocks;  // no terminator
  std::vector<std::string> args = {"-j", "6"};
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    const auto name = (dir / ("f" + std::to_string(i) + ".voc")).string();
    dir.write("f" + std::to_string(i) + ".voc", file);
    args.push_back(name);
    // There is no terminator, so the data ends where the file does and its size is the offset to
    // be named. The three lines of one file are added together, in the order of the arguments,
    // whichever render ends first.
    expected += "voxrender: " + name + ": byte " + std::to_string(file.size()) +
                ": the data ends without a terminator\n"
                "voxrender: " +
                name +
                ": only the first 1400 markers are kept as cue points; 100 more were dropped\n"
                "voxrender: " +
                name + ": the text blocks hold 2500 bytes; the comment keeps the first 2000\n";
  }
  const auto run = cli::run(voxrender, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, expected);
  const ReadBack got = readBack(dir / "f5.wav");
  // Asserted, since the loop below runs over the cues that came back and would check too few if
  // some were lost.
  ASSERT_EQ(got.cues.size(), 1400u);
  for (std::uint32_t i = 0; i < got.cues.size(); ++i) {
    ASSERT_EQ(got.cues[i], (std::pair<std::uint32_t, std::string>{i, std::to_string(65535 - i)}));
  }
  EXPECT_EQ(got.comment, std::string(2000, 't'));
}

// The message is the first line alone; the test adds the hint that follows it in all these cases.
struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

// The test creates none of the files named here, and standard error must hold the usage error and
// its hint only. The arguments therefore have to be judged before any input is opened, or a
// message about a missing a.voc would show up as well.
TEST(VoxrenderTest, UsageErrorsEndWithStatusTwo) {
  // Some rows fix finer points of the parsing. The "-1" after --max-seconds is taken as its value
  // and not as an option, -j is reported under its long name, and a lone "-" is refused as an
  // input both for a render and for --check.
  const UsageCase cases[] = {
      {{}, "voxrender: no input file\n"},
      {{"--frobnicate", "a.voc"}, "voxrender: unknown option '--frobnicate'\n"},
      {{"-x", "a.voc"}, "voxrender: unknown option '-x'\n"},
      {{"a.voc", "--loops"}, "voxrender: option '--loops' needs a value\n"},
      {{"--loops", "0", "a.voc"}, "voxrender: invalid --loops '0': 1 to 65536\n"},
      {{"--rate", "fast", "a.voc"},
       "voxrender: invalid --rate 'fast': a whole number of hertz, 1000 to 1000000\n"},
      {{"--max-seconds", "-1", "a.voc"}, "voxrender: invalid --max-seconds '-1': a number above 0\n"},
      {{"-j", "0", "a.voc"}, "voxrender: invalid --jobs '0': 1 to 1024\n"},
      {{"-o", "x.wav", "a.voc", "b.voc"}, "voxrender: --output names the output of one input only\n"},
      {{"-o", "x.wav", "-d", "out", "a.voc"}, "voxrender: --output and --directory do not go together\n"},
      {{"--check", "-o", "x.wav", "a.voc"},
       "voxrender: --check writes nothing: no --output, --directory or --info with it\n"},
      {{"a.voc", "-"},
       "voxrender: standard input (-) cannot be rendered: a voice file is mapped; name the file (./- for one named -)\n"},
      {{"--check", "-"},
       "voxrender: standard input (-) cannot be rendered: a voice file is mapped; name the file (./- for one named -)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto run = cli::run(voxrender, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message + "Try 'voxrender --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(VoxrenderTest, HelpAndVersion) {
  const auto help = cli::run(voxrender, {"--help"});
  EXPECT_EQ(help.status, 0);
  // A search from the back that may only start at position 0 is a test for a beginning: the usage
  // line must come first, and the rest of the help is free to change.
  EXPECT_EQ(help.out.rfind("Usage: voxrender [OPTION]... FILE...\n", 0), 0u) << help.out;
  for (const char* option :
       {"--output", "--directory", "--rate", "--loops", "--info", "--max-seconds", "--jobs", "--check",
        "--keep-loops", "--gain", "--normalize", "--strict"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const auto version = cli::run(voxrender, {"-V"});
  EXPECT_EQ(version.status, 0);
  // Only the shape of the version is fixed, three numbers with dots between them, so a new release
  // does not break the test.
  EXPECT_TRUE(std::regex_search(version.out, std::regex("^voxrender \\(resonant-voice-tools\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

TEST(VoxrenderTest, InfoTellsWhatARenderWouldHoldAndWritesNothing) {
  TempDir dir;
  dir.write("in.voc",
            voiceFile(ascii("hi\\there\n\x01 caf\x82") + marker(9) + newVoice(tc10k, 0, tone) + repeatBegin(1) +
                      newVoice(tc10k, 0, shortTone) + repeatEnd() + repeatBegin(0xFFFF) + marker(2) +
                      newVoice(tc20k, 0, shortTone) + repeatEnd()));
  const auto name = (dir / "in.voc").string();
  // At 20000 Hz the 40-frame tone takes 80 frames. The counted loop plays twice, and 16 frames at
  // 10000 Hz become 32, so it spans 80 to 144. The endless loop, limited to two passes, is at
  // 20000 Hz already: 144 to 176, with its marker at 144 and again at 160. In all 176 / 20000 =
  // 0.0088 s.
  const auto run = cli::run(voxrender, {"--info", "--loops", "2", "--rate", "20000", name});
  EXPECT_EQ(run.status, 0) << run.err;
  // The text is printed on one line whatever it holds: a backslash is doubled, the line break
  // becomes \n and the control byte \x01. Byte 82h comes out as the UTF-8 form of an accented e,
  // as in the DOS code pages. The empty line at the end closes the file's entry.
  EXPECT_EQ(run.out, "file: " + name +
                         "\n"
                         "duration: 0.008800\n"
                         "samples: 176\n"
                         "rate: 20000\n"
                         "source-rates: 10000 20000\n"
                         "channels: 1\n"
                         "resampled: yes\n"
                         "refused: no\n"
                         "loop: count 1 passes 2 samples 80-144 time 0.004000-0.007200\n"
                         "loop: endless passes 2 samples 144-176 time 0.007200-0.008800\n"
                         "marker: 9 sample 0 time 0.000000\n"
                         "marker: 2 sample 144 time 0.007200\n"
                         "marker: 2 sample 160 time 0.008000\n"
                         "text: hi\\\\there\\n\\x01 caf\xC3\xA9\n"
                         "\n");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.voc"});
}

// The values of one key in --info's output, in order.
std::vector<std::string> infoValues(const std::string& out, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The key has to stand at the start of the line with a colon and a space after it, so "rate"
    // does not pick up the "source-rates" line.
    if (line.rfind(key + ": ", 0) == 0) values.push_back(line.substr(key.size() + 2));
  }
  return values;
}

// Formats a time with six decimals, as --info prints it, so times can be compared as text and no
// tolerance has to be chosen.
std::string sixPlaces(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Every time of --info is a frame count at the one exact rate of the output's frames: the
// duration is the samples at that rate, and a marker at the last frame falls at the end, not
// after it.
TEST(VoxrenderTest, InfoTimesAreFramesAtOneExactRate) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> args;
    // The rate that turns the printed frame count into seconds. It is the voice block's exact
    // rate, 1000000 / 91, when the frames are passed on as they are, but the whole number 10989
    // when two rates were resampled to it.
    double framesRateHz;
  };
  // 0xA5 codes 1000000 / 91 Hz, 10989.01...: the output's rate is 10989, its frames the sound's.
  const Case cases[] = {
      {"a rate that is not whole", voiceFile(newVoice(0xA5, 0, samples(1000)) + marker(7)), {}, 1000000.0 / 91},
      {"resampled to 44100 Hz", voiceFile(newVoice(tc10k, 0, tone) + marker(7)), {"-r", "44100"}, 44100},
      {"resampled from two rates",
       voiceFile(newVoice(0xA5, 0, samples(333)) + newVoice(tc5k, 0, tone) + marker(7)),
       {},
       10989},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.voc", c.file);
    std::vector<std::string> args = c.args;
    // Goes in front, so that "-r" stays next to its value and the input file stays last.
    args.insert(args.begin(), "--info");
    args.push_back((dir / "in.voc").string());
    const auto run = cli::run(voxrender, args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto frames = infoValues(run.out, "samples");
    const auto duration = infoValues(run.out, "duration");
    const auto markers = infoValues(run.out, "marker");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(duration.size(), 1u);
    ASSERT_EQ(markers.size(), 1u);
    // The frame count is taken from the output itself, so this tests that the two printed values
    // agree and does not fix the length of a resampled sound.
    EXPECT_EQ(duration[0], sixPlaces(std::stod(frames[0]) / c.framesRateHz));
    // In each case the marker is the last block, so it must carry the total as its sample and the
    // duration as its time, to the last printed digit.
    EXPECT_EQ(markers[0], "7 sample " + frames[0] + " time " + duration[0]);
  }
}

TEST(VoxrenderTest, InfoReportsBlocksPassedOver) {
  TempDir dir;
  // The tone block ends at 26 + 46 = 72, where the unknown block starts. That one takes 4 bytes of
  // head and 1 of content, so the type 9 block is at 77.
  dir.write("in.voc", voiceFile(newVoice(tc10k, 0, tone) + block(0x0A, 1, "z") + newVoiceHead(0, 8, 1, 0, "ab")));
  const auto run = cli::run(voxrender, {"--info", (dir / "in.voc").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(infoValues(run.out, "fault"),
            (std::vector<std::string>{"byte 72: block type 0Ah is unknown; its 1 bytes were passed over",
                                      "byte 77: the type 9 block's rate is 0 Hz; the block was passed over"}));
  // The blocks passed over add no frames: only the 40 of the tone are counted.
  EXPECT_EQ(infoValues(run.out, "samples"), std::vector<std::string>{"40"});
}

// The length guard is for what loops make of a file: a long recording played once passes it
// (and --info says so), a short sound looped past the limit does not.
TEST(VoxrenderTest, TheLengthGuardRefusesWhatLoopsExpandNotALongRecording) {
  // A silence block of 65535 frames at 3906.25 Hz lasts 16.77696 s; 430 of them, two hours.
  std::string twoHours;
  // In all 430 * 16.77696 = 7214 s, above the limit of 3600 s that applies without an option.
  // There is no loop, so the render is no longer than the file played once and the second
  // condition for a refusal is not met.
  for (int i = 0; i < 430; ++i) twoHours += silence(0xFFFF, 0x00);
  // Twelve minutes looped ten times more: two hours again, from a file of twelve minutes.
  std::string loopedTwelveMinutes = repeatBegin(10);
  // One pass is 43 * 16.77696 = 721.40928 s. A repeat count of 10 means 11 passes, 7935.5 s, which
  // is above 3600 s and also just above ten times one pass, 7214.1 s. With a count of 9 the second
  // condition would no longer hold.
  for (int i = 0; i < 43; ++i) loopedTwelveMinutes += silence(0xFFFF, 0x00);
  loopedTwelveMinutes += repeatEnd();
  struct Case {
    const char* what;
    std::string file;
    std::string refused;
  };
  const Case cases[] = {
      {"a two-hour recording", voiceFile(twoHours), "no"},
      {"twelve minutes looped to two hours", voiceFile(loopedTwelveMinutes),
       "yes, longer than --max-seconds 3600 and 10 times the file played once (721.40928 s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.voc", c.file);
    const auto run = cli::run(voxrender, {"--info", (dir / "in.voc").string()});
    // With --info a refusal is part of the answer and not a failure, so the status is 0 in both
    // cases, and the duration is still given.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(infoValues(run.out, "refused"), std::vector<std::string>{c.refused});
    EXPECT_EQ(infoValues(run.out, "duration").size(), 1u);
  }
  // The same at a small scale, rendered: 0.4 s once is written under --max-seconds 0.1.
  TempDir dir;
  dir.write("in.voc", voiceFile(newVoice(tc10k, 0, samples(4000))));
  const auto run = cli::run(voxrender, {"--max-seconds", "0.1", (dir / "in.voc").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readBack(dir / "in.wav").frames(), 4000u);
}

// --check judges each file and writes nothing: a line "FILE: ok", or a line for each finding
// with its byte offset; 0 all clean, 1 any damaged, 2 any not read.
TEST(VoxrenderTest, CheckTellsEachFindingWithItsOffsetAndWritesNothing) {
  TempDir dir;
  // The tone block runs from byte 26 to 72, so the terminator is at 72 and the added "junk" starts
  // at 73. In cut.voc the second block starts at 72 and has only its two head bytes behind its
  // claim of 100.
  const std::map<std::string, std::string> files = {
      {"clean.voc", voiceFile(newVoice(tc10k, 0, tone))},
      {"tail.voc", voiceFile(newVoice(tc10k, 0, tone)) + "junk"},
      {"unknown.voc", voiceFile(block(0x0C, 2, "ab") + newVoice(tc10k, 0, tone))},
      {"cut.voc", headerTemplate() + newVoice(tc10k, 0, tone) + block(vox::BlockType::NewVoice, 100, bytes({tc10k, 0}))},
      {"check.voc", headerWithCheck(0x010A, 0x1234) + newVoice(tc10k, 0, tone) + terminator()},
      {"short.voc", headerTemplate()},
  };
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  // What each file should print wherever it stands in the arguments. The missing file has no
  // entry, because it is told on standard error only.
  const std::map<std::string, std::string> lines = {
      {"clean.voc", at("clean.voc") + ": ok\n"},
      {"tail.voc", at("tail.voc") + ": byte 73: 4 bytes after the terminator\n"},
      {"unknown.voc", at("unknown.voc") + ": byte 26: block type 0Ch is unknown; its 2 bytes were passed over\n"},
      {"cut.voc", at("cut.voc") + ": byte 72: the block claims 100 bytes and the file holds 2\n"},
      {"check.voc",
       at("check.voc") + ": not a voice file: byte 24: the check word 1234h does not belong to version 010Ah\n"},
      {"short.voc", at("short.voc") + ": not a voice file: 26 bytes, shorter than a header and a block\n"},
  };
  struct Case {
    std::vector<std::string> names;
    int status;
  };
  // In the third case two files are no voice files at all, yet the status is 1: they could be read
  // and judged. Only the file that is not there raises it to 2, and the files around it still get
  // their lines.
  const Case cases[] = {
      {{"clean.voc"}, 0},
      {{"clean.voc", "tail.voc"}, 1},
      {{"unknown.voc", "clean.voc", "cut.voc", "check.voc", "short.voc"}, 1},
      {{"clean.voc", "missing.voc", "tail.voc"}, 2},
  };
  for (const char* jobs : {"1", "4"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("-j ") + jobs + ", " + c.names.back());
      std::vector<std::string> args = {"--check", "-j", jobs};
      std::string expected;
      for (const auto& name : c.names) {
        args.push_back(at(name));
        // A name without an entry adds nothing, so the expected text simply goes on with the next
        // file.
        if (lines.count(name) != 0) expected += lines.at(name);
      }
      const auto run = cli::run(voxrender, args);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.out, expected);
      EXPECT_EQ(run.err, c.status == 2 ? "voxrender: " + at("missing.voc") + ": No such file or directory\n" : "");
      // The count is enough to show that nothing was written, as the folder held just these files
      // before the run.
      EXPECT_EQ(filesIn(dir.path()).size(), files.size());
    }
  }
}

// --keep-loops: every loop written once and kept as a sampler loop with its play count (a
// repeat count of 2 is 3 passes, endless 0), a marker inside a loop once.
TEST(VoxrenderTest, KeptLoopsAreWrittenOnceWithTheirPlayCounts) {
  TempDir dir;
  // The tone fills frames 0 to 40 and the three loops take 16 frames each, so they start at 40, 56
  // and 72, and the closing tone at 88. The repeat counts 2, endless and 0 must come back as play
  // counts 3, 0 and 1.
  dir.write("in.voc", voiceFile(newVoice(tc10k, 0, tone) + repeatBegin(2) + marker(5) + newVoice(tc10k, 0, shortTone) +
                                repeatEnd() + repeatBegin(0xFFFF) + newVoice(tc10k, 0, shortTone) + repeatEnd() +
                                repeatBegin(0) + newVoice(tc10k, 0, shortTone) + repeatEnd() + newVoice(tc10k, 0, tone)));
  const auto run = cli::run(voxrender, {"--keep-loops", (dir / "in.voc").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const ReadBack got = readBack(dir / "in.wav");
  const auto toneSamples = unsigned8(tone);
  const auto shortSamples = unsigned8(shortTone);
  // The three short runs are the three loops written once each, one after the other, not three
  // passes of one loop.
  EXPECT_EQ(got.samples, toneSamples + repeated(shortSamples, 3) + toneSamples);
  EXPECT_EQ(got.loops, (Loops{{40, 56}, {56, 72}, {72, 88}}));
  EXPECT_EQ(got.loopCounts, (std::vector<std::uint32_t>{3, 0, 1}));
  EXPECT_EQ(got.cues, (Cues{{40, "5"}}));

  const auto info = cli::run(voxrender, {"--info", "--keep-loops", (dir / "in.voc").string()});
  // In --info the number after "count" is the repeat count from the file, 2 and 0, while the WAV
  // file holds the number of plays, 3 and 1. The passes are 1 throughout, as each loop is written
  // once.
  EXPECT_EQ(infoValues(info.out, "loop"),
            (std::vector<std::string>{"count 2 passes 1 samples 40-56 time 0.004000-0.005600",
                                      "endless passes 1 samples 56-72 time 0.005600-0.007200",
                                      "count 0 passes 1 samples 72-88 time 0.007200-0.008800"}));
  // --loops counts the passes of loops written out; kept loops are written once whatever it says.
  const auto both = cli::run(voxrender, {"--keep-loops", "--loops", "2", "-o", (dir / "both.wav").string(),
                                         (dir / "in.voc").string()});
  EXPECT_EQ(both.status, 0) << both.err;
  // If --loops had an effect here, the endless loop would be written twice and the samples would
  // differ from those of the first run.
  EXPECT_EQ(readBack(dir / "both.wav").samples, got.samples);
}

// A render has no deadline: thousands of short blocks at two alternating rates play every
// stretch, where the live device's budget per call would leave most of the output silent (and
// its cap on voices ringing at once would cut the rings of one-frame stretches short).
TEST(VoxrenderTest, EveryStretchIsRenderedHoweverManyChangesOfRateACallMeets) {
  struct Case {
    std::size_t blockFrames;
    std::size_t quietAllowed;  // frames far below the sound's level: the rings of the first stretches
  };
  // Blocks of 8 frames may leave no quiet sample at all. Blocks of a single frame may leave up to
  // 8, out of 2000 * 1 * 3 = 6000 frames.
  for (const Case c : {Case{8, 0}, Case{1, 8}}) {
    SCOPED_TRACE(std::to_string(c.blockFrames) + "-frame blocks");
    TempDir dir;
    std::string blocks;
    for (int i = 0; i < 4000; ++i) blocks += newVoice(i % 2 == 0 ? tc10k : tc5k, 0, std::string(c.blockFrames, '\xC0'));
    dir.write("in.voc", voiceFile(blocks));
    const auto run = cli::run(voxrender, {(dir / "in.voc").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const ReadBack got = readBack(dir / "in.wav");
    ASSERT_EQ(got.rateHz, 10000);
    // 2000 blocks at 10 kHz and 2000 at 5 kHz, at a level of 16384: each 5 kHz frame is two.
    ASSERT_EQ(got.frames(), 2000 * c.blockFrames * 3);
    std::size_t quiet = 0;
    // Counts samples under half the level of 16384. The first and last 100 are left out, since the
    // sound rises and falls there. The bound is written as i + 100 < size so that an output
    // shorter than 100 samples cannot make an unsigned subtraction wrap round.
    for (std::size_t i = 100; i + 100 < got.samples.size(); ++i) quiet += std::abs(got.samples[i]) < 8192;
    EXPECT_LE(quiet, c.quietAllowed) << "frames far below the level of the sound, of " << got.samples.size();
  }
}

// Samples beyond full scale clip and are counted, as sox counts them: a word, the status as it
// is, and with --strict nothing written. --gain scales, --normalize brings the peak to full scale.
TEST(VoxrenderTest, ClippedSamplesAreCountedAndTheLevelIsSet) {
  // Full scale both ways, in runs of 8: a square wave whose resampling overshoots.
  std::string square;
  for (int i = 0; i < 400; ++i) square += (i / 8) % 2 == 0 ? '\xFF' : '\x00';
  // A quiet tone: 16 steps either side of the middle, -4096 to 4096.
  std::string quiet;
  // The bytes climb from 0x70 to 0x90 and start again after 33 steps, so 64 samples are enough to
  // reach both ends of the range at least once.
  for (int i = 0; i < 64; ++i) quiet += static_cast<char>(0x70 + (i % 33));
  struct Case {
    const char* what;
    std::string blocks;
    std::vector<std::string> args;
    int status;
    std::string message;  // after "voxrender: FILE: "; "*" any count
    std::int16_t highest, lowest;
  };
  // At 6 dB more the factor is about 2, so all 400 samples of the square pass full scale and the
  // count is exact. Resampling makes the number depend on the filter, hence the "*". A gain of
  // -6.0206 dB is just under a half: 4096 becomes 2048, and the normalized peak of 32767 becomes
  // 16383. Normalizing scales both sides alike, so the lowest value is -32767 and not -32768.
  const Case cases[] = {
      {"a full-scale square, one rate: nothing clips", square, {}, 0, "", 32512, -32768},
      {"the square at 6 dB more", square, {"--gain", "6"}, 0, "400 samples clipped; lower the gain", 32767,
       -32768},
      {"the square resampled: the filter's overshoot clips", square, {"-r", "44100"}, 0,
       "* samples clipped; lower the gain", 32767, -32768},
      {"the same with --strict: nothing written", square, {"-r", "44100", "--strict"}, 2,
       "* samples clipped; lower the gain; nothing was written (--strict)", 0, 0},
      {"a quiet tone halved", quiet, {"--gain", "-6.0206"}, 0, "", 2048, -2048},
      {"a quiet tone normalized: 32767 / 4096 times", quiet, {"--normalize"}, 0, "", 32767, -32767},
      {"a quiet tone normalized, then 6 dB less", quiet, {"--normalize", "--gain", "-6.0206"}, 0, "", 16383,
       -16383},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.voc", voiceFile(newVoice(tc10k, 0, c.blocks)));
    std::vector<std::string> args = c.args;
    args.push_back((dir / "in.voc").string());
    const auto run = cli::run(voxrender, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string prefix = "voxrender: " + (dir / "in.voc").string() + ": ";
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "");
    } else if (c.message[0] == '*') {
      // The folder's path becomes part of a regular expression, so its special characters, such as
      // the dot in "in.voc", are escaped first. The count must start with a digit from 1 to 9: a
      // message that reports 0 clipped samples does not match.
      EXPECT_TRUE(std::regex_match(run.err, std::regex(std::regex_replace(prefix, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                                                       "[1-9][0-9]*" + std::regex_replace(c.message.substr(1), std::regex("[()]"), "\\$&") + "\n")))
          << run.err;
    } else {
      EXPECT_EQ(run.err, prefix + c.message + "\n");
    }
    if (c.status == 2) {
      EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.voc"});
      // There is no output to read after a refusal, so the level checks below are passed over.
      continue;
    }
    const ReadBack got = readBack(dir / "in.wav");
    // Must be an assertion that ends the test: the highest and lowest of an empty vector would be
    // read from past its end.
    ASSERT_FALSE(got.samples.empty());
    EXPECT_EQ(*std::max_element(got.samples.begin(), got.samples.end()), c.highest);
    EXPECT_EQ(*std::min_element(got.samples.begin(), got.samples.end()), c.lowest);
  }
}

// -o - writes to standard output, a pipe here: a WAV file whose header gives the planned
// length first and whose cue points follow the samples, or a stream format that -t names.
// AIFF, which gives its sizes last, cannot go into a pipe. No file named '-' is made.
TEST(VoxrenderTest, DashWritesToStandardOutput) {
  TempDir dir;
  const std::string file = voiceFile(newVoice(tc10k, 0, tone) + marker(3) + newVoice(tc10k, 0, shortTone));
  dir.write("in.voc", file);
  cli::RunOptions inFolder;
  // The program runs inside the test folder, so "in.voc" can be given without a path and a file
  // named "-" would appear where the test looks for it.
  inFolder.workingDirectory = dir.path();
  struct Case {
    std::vector<std::string> args;
    int status;
    bool exact;  // the player's samples, bit for bit (a lossy format only their count)
    Cues cues;
  };
  // For FLAC and Ogg the cue list is empty because the test does not compare cues for them, not as
  // a statement that none are expected.
  const Case cases[] = {
      {{"-o", "-", "in.voc"}, 0, true, {{40, "3"}}},
      {{"-t", "wav", "-o", "-", "in.voc"}, 0, true, {{40, "3"}}},
      {{"-t", "flac", "-o", "-", "in.voc"}, 0, true, {}},
      {{"-t", "ogg", "-o", "-", "in.voc"}, 0, false, {}},
      {{"-t", "aiff", "-o", "-", "in.voc"}, 2, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto run = cli::run(voxrender, c.args, inFolder);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_FALSE(fs::exists(dir / "-"));
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("cannot write AIFF into a FIFO or terminal"), std::string::npos) << run.err;
      continue;
    }
    EXPECT_EQ(run.err, "");
    // The captured bytes go into a file without an extension, so libsndfile has to recognize the
    // format from the content alone.
    dir.write("out", run.out);
    const ReadBack got = readBack(dir / "out");
    ASSERT_TRUE(got.opened);
    // 40 frames of the tone and 16 of the short one; the marker between them takes no time.
    EXPECT_EQ(got.frames(), 56u);
    if (c.exact) {
      EXPECT_EQ(got.samples, playerSamples(file, 1));
    }
    if (c.args[1] == "-" || c.args[1] == "wav") {
      EXPECT_EQ(got.cues, c.cues);
    }
    fs::remove(dir / "out");
  }
}

// One rule for every output rate, -r's or the file's own: 1000 Hz at least. Ten samples of a
// type 9 head at 1 Hz become ten seconds at 1000 Hz.
TEST(VoxrenderTest, ASoundBelowTheLowestOutputRateIsResampledUpToIt) {
  TempDir dir;
  dir.write("in.voc", voiceFile(newVoiceHead(1, 8, 1, 0, samples(10))));
  const auto run = cli::run(voxrender, {(dir / "in.voc").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const ReadBack got = readBack(dir / "in.wav");
  EXPECT_EQ(got.rateHz, 1000);
  EXPECT_EQ(got.frames(), 10000u);
}

// A -d folder that is missing or no folder is one message, before any input is read.
TEST(VoxrenderTest, AnUnusableOutputFolderIsToldOnce) {
  struct Case {
    const char* what;
    std::string folder;
    std::string reason;
  };
  // In the second case the folder given is one of the inputs, which exists but is a plain file, so
  // the reason differs.
  const Case cases[] = {
      {"a missing folder", "missing", "No such file or directory"},
      {"a file", "a.voc", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"a.voc", "b.voc", "c.voc"}) dir.write(name, voiceFile(newVoice(tc10k, 0, tone)));
    const auto folder = (dir / c.folder).string();
    const auto run = cli::run(voxrender, {"-d", folder, (dir / "a.voc").string(), (dir / "b.voc").string(),
                                          (dir / "c.voc").string()});
    EXPECT_EQ(run.status, 2);
    // Three inputs and one expected line: the exact comparison is what shows that the message is
    // not repeated for each of them.
    EXPECT_EQ(run.err, "voxrender: " + folder + ": " + c.reason + "; nothing was rendered\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.voc", "b.voc", "c.voc"}));
  }
}

// A missing input whose name exists in another case (as DOS-era tools write names) is told
// with the name that is there.
TEST(VoxrenderTest, AMissingNameGetsTheNameThatDiffersOnlyInCase) {
  // The two files differ only in case, so this test needs a file system that tells such names
  // apart. Where it does not, both writes would end in one file and the message could not name
  // two.
  TempDir dir;
  dir.write("GAME.VOC", voiceFile(newVoice(tc10k, 0, tone)));
  dir.write("Game.voc", voiceFile(newVoice(tc10k, 0, tone)));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  // Both names are expected in byte order, where "A" comes before "a" and GAME.VOC therefore
  // before Game.voc. The last case has no similar name in the folder, so the plain message must
  // come without a hint.
  const Case cases[] = {
      {{at("game.voc")}, "voxrender: " + at("game.voc") + ": No such file or directory (there is " + at("GAME.VOC") +
                             " and " + at("Game.voc") + ")\n"},
      {{"--info", at("game.voc")}, "voxrender: " + at("game.voc") + ": No such file or directory (there is " +
                                       at("GAME.VOC") + " and " + at("Game.voc") + ")\n"},
      {{at("other.voc")}, "voxrender: " + at("other.voc") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto run = cli::run(voxrender, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(VoxrenderTest, InfoThatCannotBeWrittenIsNoSuccess) {
  TempDir dir;
  dir.write("in.voc", voiceFile(newVoice(tc10k, 0, tone)));
  // Each entry brings a wrapper that the program is started under, and with it standard output
  // cannot take the text. The failure must show in the status and on standard error, or a script
  // would take a lost answer for a good one.
  for (const auto& lost : cli::lostOutputs()) {
    SCOPED_TRACE(lost.name);
    cli::RunOptions options;
    options.wrapper = lost.wrapper;
    const auto run = cli::run(voxrender, {"--info", (dir / "in.voc").string()}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "voxrender: cannot write to standard output\n");
  }
}

// The peers' view of a written file: sox --i and ffprobe.
struct PeerView {
  // Kept as the text the tools print. A tool that fails or is not installed leaves its fields
  // without the expected number, so the comparison fails instead of being passed over.
  std::string soxRate, soxChannels, soxSamples;
  std::string probeRate, probeChannels, probeLength;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Asks sox three times, once for each value, and ffprobe once for all of its values.
PeerView peerView(const fs::path& file) {
  PeerView v;
  v.soxRate = trimmed(cli::run("sox", {"--i", "-r", file.string()}).out);
  v.soxChannels = trimmed(cli::run("sox", {"--i", "-c", file.string()}).out);
  v.soxSamples = trimmed(cli::run("sox", {"--i", "-s", file.string()}).out);
  // The options make ffprobe print plain key=value lines for the first audio stream. The lines are
  // then matched by key, so the order in which they come does not matter.
  const auto probe = cli::run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=sample_rate,channels,duration_ts", "-of",
                                          "default=noprint_wrappers=1", file.string()});
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = line.substr(0, eq);
    const auto value = line.substr(eq + 1);
    if (key == "sample_rate") v.probeRate = value;
    if (key == "channels") v.probeChannels = value;
    if (key == "duration_ts") v.probeLength = value;
  }
  return v;
}

// Each output format, read back by libsndfile, sox and ffprobe with the right rate, channels
// and length. FLAC keeps the samples as they are; Ogg Vorbis is lossy, so only its shape counts.
TEST(VoxrenderTest, EachFormatReadsBackInLibsndfileSoxAndFfprobe) {
  const std::string file = voiceFile(marker(5) + newVoiceHead(22050, 16, 2, 4, samples(4000)) +
                                     newVoiceHead(22050, 8, 1, 0, tone));
  // 4000 bytes of 16-bit stereo are 1000 frames, and the mono block adds 40. The output is stereo
  // throughout, with the mono part on both channels.
  const std::uint64_t frames = 1000 + 40;
  // The name in capitals checks that the format is found from the extension whatever its case.
  for (const char* name : {"out.wav", "out.flac", "out.aiff", "out.ogg", "OUT.WAV"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("in.voc", file);
    const auto run = cli::run(voxrender, {"-o", (dir / name).string(), (dir / "in.voc").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const ReadBack got = readBack(dir / name);
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.rateHz, 22050);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.frames(), frames);
    const bool lossy = std::string(name) == "out.ogg";
    if (!lossy) {
      EXPECT_EQ(got.samples, playerSamples(file, 2));
    }
    const PeerView peers = peerView(dir / name);
    EXPECT_EQ(peers.soxRate, "22050");
    EXPECT_EQ(peers.soxChannels, "2");
    EXPECT_EQ(peers.soxSamples, std::to_string(frames));
    EXPECT_EQ(peers.probeRate, "22050");
    EXPECT_EQ(peers.probeChannels, "2");
    // For Ogg the length is checked by libsndfile and sox only; ffprobe's duration_ts is not held
    // to the frame count there.
    if (!lossy) {
      EXPECT_EQ(peers.probeLength, std::to_string(frames));
    }
  }
}

TEST(VoxrenderTest, OutputsGoBesideTheInputOrIntoTheFolderGiven) {
  TempDir dir;
  // The dot in the folder's name is on purpose: "noext" has no extension, and a search for the
  // last dot over the whole path would find this one. The expected result is noext.wav inside the
  // folder.
  fs::create_directory(dir / "sub.d");
  fs::create_directory(dir / "out");
  const std::string file = voiceFile(newVoice(tc10k, 0, tone));
  dir.write("sub.d/a.voc", file);
  dir.write("sub.d/noext", file);
  auto run = cli::run(voxrender, {(dir / "sub.d/a.voc").string(), (dir / "sub.d/noext").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(filesIn(dir / "sub.d"), (std::vector<std::string>{"a.voc", "a.wav", "noext", "noext.wav"}));
  run = cli::run(voxrender, {"-d", (dir / "out").string(), (dir / "sub.d/a.voc").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // With -d only the file name of the input is kept; "sub.d" is not made again under the output
  // folder.
  EXPECT_EQ(filesIn(dir / "out"), std::vector<std::string>{"a.wav"});
  // The same output twice is refused for the second input.
  run = cli::run(voxrender, {"-d", (dir / "out").string(), (dir / "sub.d/a.voc").string(),
                             (dir / "sub.d/a.voc").string()});
  // The a.wav from the run before was no obstacle: the first of the two inputs may replace it.
  // What is refused is a second claim on the same output within one run, and the status is 1 as
  // the first input was rendered.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "sub.d/a.voc").string() + ": its output " +
                         (dir / "out/a.wav").string() + " is also an earlier input's; not rendered\n");
}

// A render of days of sound (written to Ogg Vorbis, whose encoder is slow): long enough to be
// seen at work and ended by a signal.
std::string longRender() {
  // 65534 is the highest repeat count that is not endless and gives 65535 passes. The 32768 bytes
  // are 16384 frames of 16-bit mono, so the render would come to about 24348 s of sound. Callers
  // must raise --max-seconds, or the length guard would refuse it at once.
  return voiceFile(repeatBegin(65534) + newVoiceHead(44100, 16, 1, 4, samples(32768)) + repeatEnd());
}

bool holdsTemporaryFile(const fs::path& dir) {
  for (const auto& name : filesIn(dir)) {
    // While it is written, the output stands under a hidden name made of a dot, the final name and
    // a further part. The test for the beginning leaves that last part open.
    if (name.rfind(".out.ogg.", 0) == 0) return true;
  }
  return false;
}

TEST(VoxrenderTest, ASignalRemovesTheFileBeingWritten) {
  TempDir dir;
  dir.write("in.voc", longRender());
  cli::Session session(
      voxrender, {"--max-seconds", "1000000", "-o", (dir / "out.ogg").string(), (dir / "in.voc").string()});
  // The signal is sent only once the temporary file exists. Sent earlier, it could end the program
  // before there was anything to remove, and the test would show nothing.
  ASSERT_TRUE(session.waitFor([&] { return holdsTemporaryFile(dir.path()); }));
  session.signal(SIGTERM);
  const auto run = session.waitForEnd();
  // 128 plus the signal's number, 143 for SIGTERM, as a shell reports a program ended by a signal.
  EXPECT_EQ(run.status, 128 + SIGTERM);
  // Neither the temporary file nor an out.ogg may be there: a partial output under its final name
  // would look like a finished one.
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.voc"});
}

// An input cut short by another program while it is rendered: its pages are gone and the
// rest of it reads as nothing. That input fails alone, named, with nothing left of its output;
// the other input is rendered.
TEST(VoxrenderTest, AnInputCutShortWhileReadFailsAloneAndLeavesNoPartialOutput) {
  TempDir dir;
  dir.write("long.voc", longRender());
  // Far from full scale, so that its resampling clips nothing.
  dir.write("short.voc", voiceFile(newVoiceHead(10000, 8, 1, 0, std::string(40, '\x90'))));
  fs::create_directories(dir / "out");
  cli::Session session(voxrender, {"--max-seconds", "1000000", "-r", "8000", "-j", "2", "-d",
                                   (dir / "out").string(), (dir / "long.voc").string(),
                                   (dir / "short.voc").string()});
  // True once the long input's temporary file is in the output folder, which shows that its render
  // is under way. Cut before that, the file would merely be a short, damaged one when it was
  // opened.
  const auto started = [&] {
    for (const auto& name : filesIn(dir / "out")) {
      if (name.rfind(".long.wav.", 0) == 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(session.waitFor(started));
  // Of the 64 bytes left, 26 are the header, 6 the repeat block and 16 the start of the type 9
  // block, so 16 bytes of samples remain. The render goes over its samples again on every pass and
  // so must come upon the missing part.
  fs::resize_file(dir / "long.voc", 64);
  const auto run = session.waitForEnd();
  // Status 1, not 2: the other input was rendered.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "long.voc").string() +
                         ": the file was cut short while it was read; its output was not written\n");
  EXPECT_EQ(filesIn(dir / "out"), std::vector<std::string>{"short.wav"});
}

// On a terminal, work of more than a second shows a progress line; Ctrl-C ends it and leaves
// no partial file.
TEST(VoxrenderTest, ATerminalShowsProgressForLongWork) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TempDir dir;
  dir.write("in.voc", longRender());
  // The shell outlives the Ctrl-C (a trap of its own, which the program does not inherit).
  dir.write("run.sh", "trap true INT\n'" + voxrender + "' --max-seconds 1000000 -o '" +
                          (dir / "out.ogg").string() + "' '" + (dir / "in.voc").string() +
                          "'\necho \"status $?\"\nsleep 60\n");
  cli::Tmux tmux;
  tmux.run("new-session -d -x 100 -y 10 'sh " + (dir / "run.sh").string() + "'");
  std::string pane;
  // Expected and not asserted, so that Ctrl-C is still sent when the progress line does not
  // appear. The 30 limits the wait.
  EXPECT_TRUE(tmux.waitFor([&] { return tmux.pane(); },
                           [](const std::string& text) {
                             return std::regex_search(
                                 text, std::regex("voxrender: 0 of 1 files done, about [0-9]+ s left"));
                           },
                           pane, 30))
      << pane;
  tmux.keys("C-c");
  // 128 plus 2, the number of SIGINT, printed by the shell after the program ended.
  tmux.expectPaneLine("status 130", 30);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.voc", "run.sh"}));
}

// Cue points count frames, not samples: in a stereo output each marker falls at the frame its
// sound starts, whether the blocks before it are mono or stereo, at one rate or resampled.
TEST(VoxrenderTest, CuePointsInStereoFallAtTheirFrames) {
  struct Case {
    const char* what;
    std::string file;
    std::uint64_t frames;
    Cues cues;
  };
  // In the first case 40 bytes of 16-bit stereo are 10 frames, so marker 2 is at 16 + 10 = 26;
  // counted in samples of the stereo output it would be at 52. In the second, 50 frames at 11025
  // Hz become 100 at 22050 Hz, and marker 8 falls on the end of the file at 200.
  const Case cases[] = {
      {"one rate: 16 mono frames, 10 stereo frames, 16 mono frames",
       voiceFile(marker(9) + newVoiceHead(22050, 8, 1, 0, shortTone) + marker(1) +
                 newVoiceHead(22050, 16, 2, 4, tone) + marker(2) + newVoiceHead(22050, 8, 1, 0, shortTone)),
       42,
       {{0, "9"}, {16, "1"}, {26, "2"}}},
      {"resampled: 100 stereo frames at 22050 Hz, then 50 mono frames at 11025 Hz",
       voiceFile(newVoiceHead(22050, 16, 2, 4, samples(400)) + marker(7) +
                 newVoiceHead(11025, 8, 1, 0, samples(50)) + marker(8)),
       200,
       {{100, "7"}, {200, "8"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.voc", c.file);
    const auto run = cli::run(voxrender, {(dir / "in.voc").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const ReadBack got = readBack(dir / "in.wav");
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.frames(), c.frames);
    EXPECT_EQ(got.cues, c.cues);
  }
}

// The length guard counts silence as the time it lasts: a recording that is mostly silence is
// rendered whole whatever --max-seconds says, and a loop of mostly silence is refused when it
// plays longer than both --max-seconds and ten times the file played once.
TEST(VoxrenderTest, TheLengthGuardCountsSilenceAsTime) {
  const std::vector<std::int16_t> shortSamples = unsigned8(shortTone);
  // One pass: a second of silence and 16 frames of sound at 10000 Hz, 1.0016 s.
  const std::string quietPass = silence(10000, tc10k) + newVoice(tc10k, 0, shortTone);
  struct Case {
    const char* what;
    std::string file;
    int status;
    std::vector<std::int16_t> samples;  // none: refused, nothing written
    std::string err;
  };
  // With --max-seconds 1 all three files are over the first limit, so the second one decides. The
  // first plays 3.0032 s but has no loop. Four passes make 4.0064 s, under ten times the file,
  // 10.016 s. A repeat count of 30 gives 31 passes, 31.0496 s, and exceeds both.
  const Case cases[] = {
      {"three seconds of silence between two tones, no loop",
       voiceFile(newVoice(tc10k, 0, shortTone) + silence(30000, tc10k) + newVoice(tc10k, 0, shortTone)), 0,
       shortSamples + zeros(30000) + shortSamples, ""},
      {"a quiet pass looped to four passes: within ten times the file",
       voiceFile(repeatBegin(3) + quietPass + repeatEnd()), 0, repeated(zeros(10000) + shortSamples, 4), ""},
      {"a quiet pass looped to 31 passes: refused", voiceFile(repeatBegin(30) + quietPass + repeatEnd()), 2, {},
       ": the render would last 31.0496 s, longer than --max-seconds 1 and 10 times the file played once "
       "(1.0016 s); nothing was written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.voc", c.file);
    const auto run = cli::run(voxrender, {"--max-seconds", "1", (dir / "in.voc").string()});
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty sample list stands for a refusal. The run must then name its reason and leave the
    // folder as it was.
    if (c.samples.empty()) {
      EXPECT_EQ(run.err, "voxrender: " + (dir / "in.voc").string() + c.err);
      EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.voc"});
      continue;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readBack(dir / "in.wav").samples, c.samples);
  }
}

// A voice file with nothing to hear renders to an empty output that every format's readers
// take: a FLAC file of no frames still has its head.
TEST(VoxrenderTest, NothingToHearGivesAnEmptyFileInEveryFormat) {
  for (const char* name : {"out.wav", "out.flac", "out.aiff", "out.ogg"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    // A header and a terminator with no block between them. This is a valid file, so the status is
    // 0, unlike a file whose only block is passed over.
    dir.write("in.voc", voiceFile(""));
    const auto run = cli::run(voxrender, {"-o", (dir / name).string(), (dir / "in.voc").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    SF_INFO info{};
    SNDFILE* file = sf_open((dir / name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // No block sets a rate or a channel count, so the output is expected at 8000 Hz in mono.
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    std::int16_t frame[1];
    // Asks for one frame and must get none, which tests the data itself and not just the length in
    // the head.
    EXPECT_EQ(sf_readf_short(file, frame, 1), 0);
    sf_close(file);
    // ffprobe must find the stream and its rate even though there is no sound in it.
    EXPECT_EQ(peerView(dir / name).probeRate, "8000");
  }
}

}  // namespace
