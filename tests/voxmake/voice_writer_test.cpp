/*
 * Checks the voice file writer by its exact bytes and by playing the result back. A VoicePlan and
 * samples go in; the expected blocks are built with the fixture helpers and compared after the
 * header, and play then shows that the cuts leave the sound unchanged. The later tests walk the
 * block chain to count voice blocks, and feed VoiceStream in uneven pieces, with and without a
 * callback that overwrites earlier bytes, expecting the same file as writeVoiceFile gives in one
 * go.
 */
#include "voxmake/voice_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/voxmake_support.h"
#include "tests/data/voice_file.h"

namespace {

using voxmake::Format;
using voxmake::VoicePlan;

// Gathers the sink's output in one string; 00h bytes survive because append is given the size.
std::string written(const std::vector<std::uint8_t>& samples, const VoicePlan& plan) {
  std::string out;
  voxmake::writeVoiceFile(samples, plan, [&](const std::uint8_t* bytes, std::size_t size) {
    out.append(reinterpret_cast<const char*>(bytes), size);
  });
  return out;
}

// The blocks after the header as the test kit builds them, joined.
std::string blocksOf(const std::string& file) { return file.substr(vox::headerSize); }

using voxmake_test::play;

// Values run from 1 to 250 and repeat, so a 128 stands alone and stays far below the least silence
// lengths used here.
std::vector<std::uint8_t> ramp(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(1 + i % 250);
  return out;
}

// The range is half-open, and both ends must lie within samples, as nothing checks them.
std::string u8(const std::vector<std::uint8_t>& samples, std::size_t from, std::size_t to) {
  return std::string(samples.begin() + static_cast<std::ptrdiff_t>(from),
                     samples.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(VoiceWriterTest, LaysOutBlocksAroundMarkersLoopsAndSilence) {
  using namespace fixtures;
  const auto sound = ramp(100);
  auto quiet = ramp(10);
  // Samples 10 to 70009 become 128: more than the 65535 that fit one silence block, so the cases
  // expect blocks of 65535 and 4465.
  quiet.insert(quiet.end(), 70000, 128);
  quiet.insert(quiet.end(), 5, 7);
  const struct {
    const char* name;
    std::vector<std::uint8_t> samples;
    std::function<void(VoicePlan&)> plan;
    std::string blocks;  // expected, terminator included
  } cases[] = {
      {"one voice block", sound, [](VoicePlan&) {}, newVoice(131, 0, u8(sound, 0, 100)) + terminator()},
      {"a marker inside is a cut, the rest continues", sound,
       [](VoicePlan& p) {
         p.markers = {{40, 5}};
       },
       newVoice(131, 0, u8(sound, 0, 40)) + marker(5) + continueVoice(u8(sound, 40, 100)) + terminator()},
      {"markers at the first sample and after the last", sound,
       [](VoicePlan& p) {
         p.markers = {{0, 1}, {100, 2}};
       },
       marker(1) + newVoice(131, 0, u8(sound, 0, 100)) + marker(2) + terminator()},
      {"a loop over the whole sound", sound,
       [](VoicePlan& p) {
         p.loops = {{0, 100, 3}};
       },
       repeatBegin(3) + newVoice(131, 0, u8(sound, 0, 100)) + repeatEnd() + terminator()},
      {"block size and a marker both cut", sound,
       [](VoicePlan& p) {
         // The first block holds 30 samples, as a voice block's rate and pack bytes count towards
         // the 32. A continuation has no such bytes and holds 32, so samples 45 to 76 fill one and
         // 77 to 99 make the last.
         p.blockBytes = 32;
         p.markers = {{45, 9}};
       },
       newVoice(131, 0, u8(sound, 0, 30)) + continueVoice(u8(sound, 30, 45)) + marker(9) +
           continueVoice(u8(sound, 45, 77)) + continueVoice(u8(sound, 77, 100)) + terminator()},
      {"a silence longer than a block holds is several, exact to the sample", quiet,
       [](VoicePlan& p) { p.leastSilence = 100; },
       newVoice(131, 0, u8(quiet, 0, 10)) + silence(0xFFFF, 131) + silence(70000 - 0xFFFF, 131) +
           newVoice(131, 0, u8(quiet, 70010, 70015)) + terminator()},
      {"a loop of silence alone", quiet,
       [](VoicePlan& p) {
         p.leastSilence = 100;
         // The loop's edges are those of the silence, its end exclusive, so both silence blocks
         // must fall between the repeat marks.
         p.loops = {{10, 70010, 0xFFFF}};
       },
       newVoice(131, 0, u8(quiet, 0, 10)) + repeatBegin(0xFFFF) + silence(0xFFFF, 131) +
           silence(70000 - 0xFFFF, 131) + repeatEnd() + newVoice(131, 0, u8(quiet, 70010, 70015)) +
           terminator()},
      {"texts first, each cut at a 00h byte", sound,
       [](VoicePlan& p) {
         // The explicit length 9 keeps the text after the 00h byte in the string; built from the
         // literal alone it would end at "two" and test no cut.
         p.texts = {"one", std::string("two\0three", 9)};
       },
       ascii("one") + ascii("two") + newVoice(131, 0, u8(sound, 0, 100)) + terminator()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoicePlan plan;
    plan.timeConstant = 131;
    c.plan(plan);
    const std::string file = written(c.samples, plan);
    EXPECT_EQ(file.substr(0, vox::headerSize), headerTemplate());
    EXPECT_EQ(blocksOf(file), c.blocks);
    // However it is cut, it plays as the samples it was given, silence as 128.
    auto wanted = c.samples;
    // The fixed range fits the quiet input of 70015 samples. A new case that sets leastSilence
    // needs at least 70010 samples, or this writes past the end.
    if (plan.leastSilence > 0) std::fill(wanted.begin() + 10, wanted.begin() + 70010, 128);
    EXPECT_TRUE(play(file).samples == wanted);
  }
}

TEST(VoiceWriterTest, WithinAdpcmAMarkerFallsOnTheNearestByteAndEachLoopOpensAVoiceBlock) {
  const auto sound = ramp(40);
  const struct {
    Format format;
    // A tie goes to the later byte: at four samples to a byte, 6 is one and a half bytes and moves
    // to 8, while 1 moves back to 0.
    std::uint64_t markerAt;
    std::size_t playedAt;  // the sample before which the marker comes
  } cases[] = {
      {Format::Adpcm2, 3, 4},  {Format::Adpcm2, 1, 0}, {Format::Adpcm2, 6, 8}, {Format::Adpcm26, 4, 3},
      {Format::Adpcm26, 5, 6}, {Format::Adpcm4, 7, 8}, {Format::U8, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << voxmake::packInfo(c.format).name << ", a marker at " << c.markerAt);
    VoicePlan plan;
    plan.timeConstant = 131;
    plan.format = c.format;
    plan.markers = {{c.markerAt, 77}};
    // The loop splits the 40 samples into 0 to 19, 20 to 29 and 30 to 39, clear of the markers
    // near the start.
    plan.loops = {{20, 30, 1}};
    const std::string file = written(sound, plan);
    const auto played = play(file);
    EXPECT_EQ(played.markers, (std::vector<std::pair<std::size_t, std::uint16_t>>{{c.playedAt, 77}}));
    // Before the loop, the loop, after it: three voice blocks, each with its pack.
    std::size_t voices = 0;
    // A block is a type byte, a three-byte little-endian length and the body, so the next one
    // starts 4 plus the length further on. The walk stops at the terminator, type 0, before
    // reading a length from it.
    for (std::size_t at = vox::headerSize; file[at] != 0;
         at += 4 + vox::readLe24(reinterpret_cast<const std::uint8_t*>(file.data()) + at + 1)) {
      // A marker that cuts the first part leaves a continuation, type 2, which must not count as a
      // voice block.
      if (file[at] != 1) continue;
      ++voices;
      // The body starts at offset 4 with the time constant; the pack follows at 5.
      EXPECT_EQ(file[at + 5], static_cast<char>(voxmake::packInfo(c.format).pack));
    }
    EXPECT_EQ(voices, 3u);
  }
}

// The file comes out block by block as the samples come, whatever their pieces: the same
// bytes as the whole at once, with markers, loops, silence and small blocks in every pack,
// whether each block is held until it is done or its length is written over afterwards.
TEST(VoiceWriterTest, SamplesFedInPiecesGiveTheSameFileHeldOrWrittenOver) {
  std::vector<std::uint8_t> samples = ramp(5000);
  std::fill(samples.begin() + 1000, samples.begin() + 1600, 128);
  for (auto format : {Format::U8, Format::Adpcm4, Format::Adpcm26, Format::Adpcm2}) {
    SCOPED_TRACE(static_cast<int>(format));
    VoicePlan plan;
    plan.format = format;
    plan.timeConstant = 131;
    plan.blockBytes = 700;
    plan.leastSilence = 300;
    // The marks sit on the awkward places: before the first sample, after the last, inside the
    // silence of 1000 to 1599, and at 2500 together with a loop's start. The first loop also ends
    // within that silence, at 1300.
    plan.markers = {{0, 1}, {999, 2}, {1200, 3}, {2500, 4}, {5000, 5}};
    plan.loops = {{500, 1300, 3}, {2500, 4000, vox::endlessRepeat}};
    const std::string whole = written(samples, plan);
    std::string pieces;
    voxmake::VoiceStream stream(plan, [&](const std::uint8_t* bytes, std::size_t size) {
      pieces.append(reinterpret_cast<const char*>(bytes), size);
    });
    // Piece sizes run 1, 8, 57, 400, 349 and so on; the added 1 keeps them above zero, so the loop
    // ends, and min trims the last piece to what is left.
    for (std::size_t at = 0, piece = 1; at < samples.size(); at += piece, piece = piece * 7 % 613 + 1)
      stream.add(samples.data() + at, std::min(piece, samples.size() - at));
    stream.finish();
    EXPECT_TRUE(pieces == whole);
    // Markers count once each, even marker 3, which lies inside a loop of three passes.
    EXPECT_EQ(play(pieces).markers.size(), 5u);
    // Into a file that seeks: each head first, its length written over when the block is done.
    std::string over;
    std::size_t patches = 0;
    voxmake::VoiceStream seeking(
        plan, [&](const std::uint8_t* bytes, std::size_t size) { over.append(reinterpret_cast<const char*>(bytes), size); },
        [&](std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
          // An overwrite may touch only bytes already sent. On failure the assertion leaves just
          // this lambda, so the replace is skipped and the test goes on to compare the files.
          ASSERT_LE(offset + size, over.size());
          over.replace(offset, size, reinterpret_cast<const char*>(bytes), size);
          ++patches;
        });
    for (std::size_t at = 0, piece = 1; at < samples.size(); at += piece, piece = piece * 5 % 419 + 1)
      seeking.add(samples.data() + at, std::min(piece, samples.size() - at));
    seeking.finish();
    EXPECT_TRUE(over == whole);
    // Voice blocks and continuations, types 1 and 2, are the ones whose length waits for the
    // samples; markers, repeats and silences must cause no overwrite.
    const auto blocks = voxmake_test::blocksOf(whole);
    EXPECT_EQ(patches, static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(), [](const auto& b) {
                return b.type == 1 || b.type == 2;
              }))) << "each sound block's length is written over once";
  }
}

}  // namespace
