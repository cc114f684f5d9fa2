// Markers, loops and texts through both tools: what voxrender writes, voxmake reads back as
// the same blocks; what a hostile or oversized input holds is refused or told, never a hang or
// a silent loss.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/voxmake_support.h"
#include "tests/data/device_node.h"

namespace {

using fixtures::le16;
using fixtures::le32;

// Builds one RIFF chunk: a four-character id, the body's length as a little-endian 32-bit number,
// then the body. The length of `id` is not checked, and a longer or shorter one would shift every
// byte offset that the tests expect in messages.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  // RIFF chunks start on even offsets, so an odd body gets a pad byte that the length field does
  // not count: a body of 5 bytes is stored as 8 + 5 + 1 = 14 bytes with the length 5.
  if (body.size() % 2 != 0) out += '\0';
  return out;
}
// The RIFF length leaves out its own 8 bytes of id and length but counts the 4 bytes of "WAVE",
// hence the 4 added. The first chunk therefore starts at byte 12 of the file.
std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}
// 16-bit mono PCM at 8000 Hz, so 2 bytes a frame and 16000 bytes a second. The chunk takes 8 + 16
// = 24 bytes, which puts whatever follows it at byte 36; the offsets expected below rest on that.
const std::string fmt = chunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16));
// 400 bytes are 200 frames, and the whole chunk is 408 bytes. After `fmt` it ends at 12 + 24 + 408
// = 444, so changing its size moves the offset in the second refusal message.
const std::string data = chunk("data", std::string(400, '\x10'));
// One 24-byte entry of a cue chunk. The frame goes in twice, as the play-order position and as the
// offset within the data chunk; the two agree because these files have no playlist.
std::string cuePoint(std::uint32_t id, std::uint32_t frame) {
  return le32(id) + le32(frame) + "data" + le32(0) + le32(0) + le32(frame);
}

// Copies the blocks of one type in file order, so that an index into the result, such as texts[0],
// means the first such block of the voice file.
std::vector<voxmake_test::Block> ofType(const std::vector<voxmake_test::Block>& blocks, vox::BlockType type) {
  std::vector<voxmake_test::Block> out;
  for (const auto& b : blocks)
    if (b.type == static_cast<std::uint8_t>(type)) out.push_back(b);
  return out;
}

// A length that lies about its container is fatal: status 2 and no output, whether the bad chunk
// stands before or after the samples. In the first case the LIST is at 36, its "adtl" at 44 and
// the sub-chunk at 48, with 8 bytes left behind the sub-chunk's header. In the second the cue
// chunk is at 444 and holds its count and one point, 4 + 24 = 28 bytes.
TEST(KeptMetadataTest, AChunkThatRunsPastItsContainerIsRefusedBeforeTheSoundIsRead) {
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } cases[] = {
      {"a sub-chunk of an adtl list claiming almost 4 GiB, before the data",
       riff(fmt + chunk("LIST", "adtl" + std::string("abcd") + le32(0xFFFFFFF8) + std::string(8, '\0')) + data),
       "byte 48: the 'abcd' chunk claims 4294967288 bytes and its list holds 8"},
      {"a cue chunk claiming more than the file holds, after the data",
       riff(fmt + data + "cue " + le32(0x7FFFFFF0) + le32(1) + cuePoint(1, 2)),
       "byte 444: the 'cue ' chunk claims 2147483632 bytes and the file holds 28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that an output left by one case cannot affect the check for a
    // missing file in the next.
    cli::TempDir folder;
    folder.write("in.wav", c.file);
    cli::RunOptions options;
    options.timeoutSeconds = 30;  // a walk that does not end is a failure, not a wait
    const auto run = cli::run(VOXMAKE_PATH, {(folder / "in.wav").string(), "-o", (folder / "out.voc").string()},
                              options);
    EXPECT_EQ(run.status, 2);
    // The whole of standard error is compared, so an additional warning or a second message fails
    // the test as well.
    EXPECT_EQ(run.err, "voxmake: " + (folder / "in.wav").string() + ": cannot read it as audio: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.voc"));
  }
}

// Checks that nothing is dropped when the counts go beyond what libsndfile's own structures carry.
// Positions must come back exact and in order, and the number in each cue's label becomes the
// marker's value.
TEST(KeptMetadataTest, EveryCuePointAndLoopOfAWavFileBecomesAMarkerAndARepeatLoop) {
  // More cue points than libsndfile reads, and more sampler loops than its instrument holds.
  voxmake_test::AudioSpec audio;
  audio.frames = voxmake_test::tone(40000, 8000);
  // The last point lies at 2999 * 13 = 38987, still inside the 40000 frames. Labels run from 1 to
  // 3000, one more than the index, so a marker numbered by its index would be noticed.
  for (std::uint32_t i = 0; i < 3000; ++i) audio.cues.push_back({i * 13, std::to_string(i + 1)});
  // The loops are apart from each other, 100 to 900, 2100 to 2900 and so on up to 32900, because a
  // voice file's repeat blocks come one pair after another. The play counts cycle through 0, 1 and
  // 2 to cover endless, a single pass and a real repeat.
  for (std::uint32_t i = 0; i < 17; ++i) audio.loops.push_back({i * 2000 + 100, i * 2000 + 900, i % 3});
  cli::TempDir folder;
  voxmake_test::writeAudio(folder / "in.wav", audio);
  const auto run = cli::run(VOXMAKE_PATH, {(folder / "in.wav").string(), "-o", (folder / "out.voc").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto played = voxmake_test::play(fixtures::readFile(folder / "out.voc"));
  // The size is asserted, not just expected, since the loop below indexes up to 2999 and would
  // read past the end of a shorter list.
  ASSERT_EQ(played.markers.size(), 3000u);
  for (std::uint32_t i = 0; i < 3000; ++i) {
    EXPECT_EQ(played.markers[i], (std::pair<std::size_t, std::uint16_t>{i * 13, i + 1}));
  }
  const auto blocks = voxmake_test::blocksOf(fixtures::readFile(folder / "out.voc"));
  const auto begins = ofType(blocks, vox::BlockType::RepeatBegin);
  ASSERT_EQ(begins.size(), 17u);
  for (std::uint32_t i = 0; i < 17; ++i) {
    // A play count of N passes is N - 1 repeats; 0 is endless.
    const std::uint16_t count = i % 3 == 0 ? vox::endlessRepeat : static_cast<std::uint16_t>(i % 3 - 1);
    // The body of a repeat block starts with its count as a little-endian 16-bit number. Loop 0
    // has play count 0 and must give endlessRepeat, loop 1 gives 0 and loop 2 gives 1.
    EXPECT_EQ(vox::readLe16(reinterpret_cast<const std::uint8_t*>(begins[i].body.data())), count) << i;
  }
}

// Here the chunk's byte length is true (28) and only the count inside it is too high. That is
// milder than a length past the container: the one point present is kept, the output is made, and
// the status is 1 instead of 2.
TEST(KeptMetadataTest, WhatAChunkClaimsAndDoesNotHoldIsAWarning) {
  cli::TempDir folder;
  folder.write("in.wav", riff(fmt + data + chunk("cue ", le32(3) + cuePoint(1, 20))));
  const auto run = cli::run(VOXMAKE_PATH, {(folder / "in.wav").string(), "-o", (folder / "out.voc").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "voxmake: " + (folder / "in.wav").string() +
                         ": the cue chunk claims 3 points and holds 1\n");
  EXPECT_EQ(voxmake_test::play(fixtures::readFile(folder / "out.voc")).markers,
            (std::vector<std::pair<std::size_t, std::uint16_t>>{{20, 1}}));
}

// A voice file with two texts, two markers and an endless loop, rendered and made again.
TEST(KeptMetadataTest, TextsMarkersAndLoopsComeBackThroughEachFormatThatKeepsThem) {
  using namespace fixtures;
  const std::uint8_t tc10k = 0x9C;  // 10000 Hz
  // Marker 7 comes before any sound, so it belongs at sample 0; marker 9 comes after the first 300
  // samples, inside the loop. The second text has a byte above 0x7F to show whether a conversion
  // on the way out is undone on the way back.
  const std::string file = voiceFile(ascii("first words") + ascii("caf\x82 last") + marker(7) +
                                     newVoice(tc10k, 0, samples(300)) + repeatBegin(vox::endlessRepeat) +
                                     marker(9) + newVoice(tc10k, 0, samples(200)) + repeatEnd() +
                                     newVoice(tc10k, 0, samples(100)));
  for (const char* name : {"out.wav", "out.aiff", "out.flac", "out.ogg"}) {
    SCOPED_TRACE(name);
    cli::TempDir folder;
    folder.write("in.voc", file);
    // An endless loop needs a bound when rendered; one pass gives 300 + 200 + 100 = 600 samples,
    // the total checked at the end.
    const auto rendered = cli::run(VOXRENDER_PATH, {"--loops", "1", "-o", (folder / name).string(),
                                                    (folder / "in.voc").string()});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto made = cli::run(VOXMAKE_PATH, {(folder / name).string(), "-o", (folder / "back.voc").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto blocks = voxmake_test::blocksOf(fixtures::readFile(folder / "back.voc"));
    const auto texts = ofType(blocks, vox::BlockType::Ascii);
    ASSERT_EQ(texts.size(), 2u);
    // The explicit length keeps the terminating zero in the expected string: 11 characters and the
    // zero make 12. Without it the constructor would stop at the zero and the comparison would
    // fail.
    EXPECT_EQ(texts[0].body, std::string("first words\0", 12));
    EXPECT_EQ(texts[1].body, std::string("caf\x82 last\0", 10)) << "the text's bytes as they were";
    const auto played = voxmake_test::play(fixtures::readFile(folder / "back.voc"));
    EXPECT_EQ(played.markers, (std::vector<std::pair<std::size_t, std::uint16_t>>{{0, 7}, {300, 9}}));
    const auto begins = ofType(blocks, vox::BlockType::RepeatBegin);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(vox::readLe16(reinterpret_cast<const std::uint8_t*>(begins[0].body.data())), vox::endlessRepeat);
    EXPECT_EQ(played.samples.size(), 600u);
  }
}

// Written straight (standard output, a device), a WAV gives its chunks after the samples; AIFF,
// whose chunks are added by reading the file back, tells on standard output that it has none.
TEST(KeptMetadataTest, WrittenStraightAWavKeepsItsPointsAndAiffSaysItLeftThemOut) {
  using namespace fixtures;
  const std::string file = voiceFile(ascii("words") + marker(7) + newVoice(0x9C, 0, samples(300)) +
                                     repeatBegin(vox::endlessRepeat) + newVoice(0x9C, 0, samples(200)) + repeatEnd());
  cli::TempDir folder;
  folder.write("in.voc", file);
  const std::string in = (folder / "in.voc").string();
  // The wrapper is `sh -c` with this script, so the program arrives as $0 and its arguments as $@.
  // `exec` puts the program in the shell's place, and its exit status is the one the test sees.
  const std::string toFile = "exec \"$0\" \"$@\" >" + (folder / "out").string();
  const std::string lost = "voxrender: " + in +
                           ": AIFF on standard output keeps no markers, loops or texts; the file's were left out\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    bool readBack;  // the output is read back by voxmake with its marker, loop and text
  } cases[] = {
      {"WAV on standard output, sent to a file", {"-t", "wav", "-o", "-", in}, 0, "", true},
      {"WAV into a device", {"-t", "wav", "-o", (folder / "null").string(), in}, 0, "", false},
      {"AIFF on standard output, sent to a file", {"-t", "aiff", "-o", "-", in}, 1, lost, false},
  };
  // An empty string means that the node was made; otherwise it holds the reason, and only the case
  // that writes to the device is skipped.
  const std::string noDevice = makeDeviceNode(folder / "null", S_IFCHR, 1, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // args[3] is the value of -o in each case, so a new case must keep its arguments in the same
    // order.
    if (!noDevice.empty() && c.args[3] != "-") {
      std::cout << "skipped: " << c.name << ": " << noDevice << "\n";
      continue;
    }
    cli::RunOptions options;
    options.wrapper = {"sh", "-c", toFile};
    const auto run = cli::run(VOXRENDER_PATH, c.args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // Only the WAV sent to a file can be read back: the null device keeps nothing, and the AIFF
    // has just reported that it left these things out.
    if (!c.readBack) continue;
    const auto made = cli::run(VOXMAKE_PATH, {"-o", (folder / "back.voc").string(), (folder / "out").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto blocks = voxmake_test::blocksOf(fixtures::readFile(folder / "back.voc"));
    EXPECT_EQ(ofType(blocks, vox::BlockType::Ascii).size(), 1u);
    EXPECT_EQ(ofType(blocks, vox::BlockType::RepeatBegin).size(), 1u);
    EXPECT_EQ(voxmake_test::play(fixtures::readFile(folder / "back.voc")).markers,
              (std::vector<std::pair<std::size_t, std::uint16_t>>{{0, 7}}));
  }
}

// Gives the comment as libsndfile reads it. A file that does not open and a file without a comment
// return different words in brackets, so a failed comparison shows which of the two happened.
std::string commentOf(const std::filesystem::path& path) {
  // libsndfile wants the format field to be zero when it opens a file for reading, hence the
  // braces.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return "(not read)";
  const char* comment = sf_get_string(file, SF_STR_COMMENT);
  // The string belongs to the open file, so it is copied before sf_close makes the pointer
  // invalid.
  std::string out = comment != nullptr ? comment : "(none)";
  sf_close(file);
  return out;
}

// Texts of voice files are in code page 437: FLAC and Ogg take them in UTF-8, WAV and AIFF as
// the bytes they are. Two rates in one file, resampled, as a render of old files often is.
TEST(KeptMetadataTest, TextsAreUtf8WhereTheFormatWantsItAndBytesWhereItTakesBytes) {
  using namespace fixtures;
  // In code page 437 the byte 0xE9 is a capital theta and 0x82 an e with acute accent, so the
  // UTF-8 expected is CE 98 and C3 A9. Read as Latin-1, 0xE9 would turn into C3 A9 instead, and
  // the test would catch it.
  const std::string file = voiceFile(ascii("caf\xe9 \x82t\xe9") + newVoice(0x9C, 0, samples(400)) +
                                     newVoice(0x38, 0, samples(300)));
  const struct {
    const char* name;
    std::string comment;
  } cases[] = {
      {"out.flac", "caf\xCE\x98 \xC3\xA9t\xCE\x98"},
      {"out.ogg", "caf\xCE\x98 \xC3\xA9t\xCE\x98"},
      {"out.wav", "caf\xe9 \x82t\xe9"},
      {"out.aiff", "caf\xe9 \x82t\xe9"},
  };
  for (const auto& c : cases) {
    // "0" is this test's own sign for leaving -r out; it is not passed to the program.
    for (const char* rate : {"48000", "0"}) {
      SCOPED_TRACE(std::string(c.name) + " at " + rate);
      cli::TempDir folder;
      folder.write("in.voc", file);
      std::vector<std::string> args = {"-o", (folder / c.name).string(), (folder / "in.voc").string()};
      if (std::string(rate) != "0") args.insert(args.begin(), {"-r", rate});
      const auto rendered = cli::run(VOXRENDER_PATH, args);
      ASSERT_EQ(rendered.status, 0) << rendered.err;
      EXPECT_EQ(commentOf(folder / c.name), c.comment);
    }
  }
}

// What libsndfile, a peer, reads of a rendered WAV file: the labels, the loop with its play count,
// the texts as one comment.
TEST(KeptMetadataTest, APeerReadsTheLabelsTheLoopAndTheComment) {
  using namespace fixtures;
  const std::uint8_t tc10k = 0x9C;
  // The loop begins after 50 samples and has 60, which gives the start 50 and the end 110 expected
  // below. The marker precedes all sound and so lands on frame 0.
  const std::string file = voiceFile(ascii("one") + ascii("two") + marker(42) + newVoice(tc10k, 0, samples(50)) +
                                     repeatBegin(vox::endlessRepeat) + newVoice(tc10k, 0, samples(60)) +
                                     repeatEnd());
  cli::TempDir folder;
  folder.write("in.voc", file);
  const auto rendered =
      cli::run(VOXRENDER_PATH, {"--loops", "1", "-o", (folder / "out.wav").string(), (folder / "in.voc").string()});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  SF_INFO info{};
  SNDFILE* out = sf_open((folder / "out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(out, nullptr);
  SF_CUES cues{};
  ASSERT_EQ(sf_command(out, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
  ASSERT_EQ(cues.cue_count, 1u);
  EXPECT_EQ(cues.cue_points[0].sample_offset, 0u);
  // The marker's number travels as decimal text in the cue's label.
  EXPECT_STREQ(cues.cue_points[0].name, "42");
  SF_INSTRUMENT instrument{};
  ASSERT_EQ(sf_command(out, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  ASSERT_EQ(instrument.loop_count, 1);
  EXPECT_EQ(instrument.loops[0].start, 50u);
  // The end is exclusive as libsndfile gives it: 50 + 60 = 110, one past the loop's last frame.
  EXPECT_EQ(instrument.loops[0].end, 110u);
  // A play count of 0 stands for an endless loop, even though the render itself played it just
  // once.
  EXPECT_EQ(instrument.loops[0].count, 0u);
  const char* comment = sf_get_string(out, SF_STR_COMMENT);
  EXPECT_STREQ(comment, "one\ntwo");
  sf_close(out);
}

}  // namespace

namespace {

// Loop tags as game tools write them, by sox (a peer) here, in FLAC and Ogg Vorbis.
TEST(KeptMetadataTest, LoopTagsOfAnotherWriterBecomeARepeatLoop) {
  for (const char* name : {"in.flac", "in.ogg"}) {
    SCOPED_TRACE(name);
    cli::TempDir folder;
    voxmake_test::AudioSpec audio;
    audio.frames = voxmake_test::tone(4000, 8000);
    voxmake_test::writeAudio(folder / "tone.wav", audio);
    // The loop covers frames 1000 to 2999 of 4000, so sound remains on both sides of it. TITLE is
    // there to show that an unrelated tag does not turn into a text block.
    folder.write("tags", "LOOPSTART=1000\nLOOPLENGTH=2000\nTITLE=a loop\n");
    const auto made = cli::run("sox", {(folder / "tone.wav").string(), "--comment-file", (folder / "tags").string(),
                                       (folder / name).string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto run = cli::run(VOXMAKE_PATH, {(folder / name).string(), "-o", (folder / "out.voc").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto blocks = voxmake_test::blocksOf(fixtures::readFile(folder / "out.voc"));
    // Comparing the types in order checks the structure at once: sound (1), repeat begin (6),
    // sound, repeat end (7), sound, terminator (0). A text block would put a further number in the
    // list.
    std::vector<std::uint8_t> kinds;
    for (const auto& b : blocks) kinds.push_back(b.type);
    // Sound before the loop, the loop's 2000 samples, the rest: no text of the other tags.
    ASSERT_EQ(kinds, (std::vector<std::uint8_t>{1, 6, 1, 7, 1, 0}));
    // The sound block's body opens with 2 bytes, rate and codec, before its samples at one byte
    // each.
    EXPECT_EQ(blocks[2].body.size(), 2u + 2000u);
  }
}

}  // namespace

namespace {

// voxrender --keep-loops writes a counted loop once with its play count; voxmake gives back the
// repeat count, from each format that holds a count.
TEST(KeptMetadataTest, ACountedLoopKeepsItsCountThroughEachFormatThatHoldsOne) {
  using namespace fixtures;
  // A count of 4 means 4 repeats after the first pass, so 5 passes in all. The formats store
  // passes, and the test fails if either tool forgets the difference of one.
  const std::string file = voiceFile(newVoice(0x9C, 0, samples(100)) + repeatBegin(4) +
                                     newVoice(0x9C, 0, samples(150)) + repeatEnd() + newVoice(0x9C, 0, samples(50)));
  // AIFF is not in the list because the loops of its instrument chunk have a play mode but no
  // count.
  for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
    SCOPED_TRACE(name);
    cli::TempDir folder;
    folder.write("in.voc", file);
    const auto rendered =
        cli::run(VOXRENDER_PATH, {"--keep-loops", "-o", (folder / name).string(), (folder / "in.voc").string()});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto made = cli::run(VOXMAKE_PATH, {(folder / name).string(), "-o", (folder / "back.voc").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto begins = ofType(voxmake_test::blocksOf(readFile(folder / "back.voc")), vox::BlockType::RepeatBegin);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(vox::readLe16(reinterpret_cast<const std::uint8_t*>(begins[0].body.data())), 4);
  }
}

}  // namespace

namespace {

// The comment that WAV players show is cut at 2000 bytes, with a warning; FLAC and Ogg keep a
// long text whole, with no word, and voxmake gives it back.
TEST(KeptMetadataTest, ALongTextIsCutOnlyWhereTheCommentIsCut) {
  using namespace fixtures;
  // 500 bytes over the comment's limit of 2000, so a cut text cannot be mistaken for a whole one.
  const std::string text(2500, 't');
  const std::string file = voiceFile(ascii(text) + newVoice(0x9C, 0, samples(100)));
  for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
    SCOPED_TRACE(name);
    cli::TempDir folder;
    folder.write("in.voc", file);
    const auto rendered = cli::run(VOXRENDER_PATH, {"-o", (folder / name).string(), (folder / "in.voc").string()});
    const bool cut = std::string(name) == "out.wav";
    // Status 1 is a warning: the WAV file is still complete, and voxmake reads it next.
    EXPECT_EQ(rendered.status, cut ? 1 : 0);
    EXPECT_EQ(rendered.err, cut ? "voxrender: " + (folder / "in.voc").string() +
                                      ": the text blocks hold 2500 bytes; the comment keeps the first 2000\n"
                                : "");
    const auto made = cli::run(VOXMAKE_PATH, {(folder / name).string(), "-o", (folder / "back.voc").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto texts = ofType(voxmake_test::blocksOf(readFile(folder / "back.voc")), vox::BlockType::Ascii);
    ASSERT_EQ(texts.size(), 1u);
    // 2501 bytes with the terminating zero. This holds for the WAV file too, although its comment
    // was cut, so voxmake must not take the text from the shortened comment.
    EXPECT_EQ(texts[0].body, text + '\0') << "the text apart is whole in every format";
  }
}

}  // namespace
