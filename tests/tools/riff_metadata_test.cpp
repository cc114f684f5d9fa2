/*
 * Builds small WAV, RF64, Wave64 and AIFF files by hand and checks which markers, loops and texts
 * are read from them, which faults and warnings are told, and whether written metadata reads back.
 * The helpers put chunks together as strings, riff and aiff wrap them in a container, and
 * readBytes passes the result through a real file. Written chunks are also appended to finished
 * files, where the container's size must grow with them. The last tests carry the same metadata
 * through Vorbis comments, whose text is UTF-8. Loops hold their end as the first frame after
 * them, which explains several of the expected numbers.
 */
#include "tools/riff_metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"

namespace {

using fixtures::le16;
using fixtures::le32;

// AIFF stores the high byte first: 0x1234 becomes 12 34. be32 builds on this with the high half
// first, while le64 puts the low half first.
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(std::uint32_t v) { return be16(static_cast<std::uint16_t>(v >> 16)) + be16(static_cast<std::uint16_t>(v)); }
std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

// The size field counts the body without its pad byte. A body of 11 bytes is stored with size 11
// and takes 8 + 11 + 1 = 20 bytes.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}
// The same layout and padding as chunk, with only the size field turned round to big-endian.
std::string beChunk(const std::string& id, const std::string& body) {
  std::string out = id + be32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

// PCM, one channel, 8000 frames a second, 16 bits. The chunk takes 24 bytes, so in a file made by
// riff the next one starts at byte 12 + 24 = 36; the fault positions below rest on this.
const std::string fmt = chunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16));
const std::string data = chunk("data", std::string(11, '\x10'));  // odd: a pad byte follows

std::string riff(const std::string& chunks) {
  // The 4 counts the "WAVE" that follows the size field, so the stored size is the file's length
  // minus 8.
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}
std::string aiff(const std::string& chunks) {
  return "FORM" + be32(static_cast<std::uint32_t>(4 + chunks.size())) + "AIFF" + chunks;
}
std::string bytes(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// The file's bytes read through the unit, from a file on disk as the tools read it.
tools::MetadataRead readBytes(const std::string& file) {
  fixtures::TempDir folder;
  folder.write("in", file);
  const int fd = open((folder / "in").c_str(), O_RDONLY);
  // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
  EXPECT_GE(fd, 0);
  auto read = tools::readMetadata(fd);
  close(fd);
  return read;
}

// The text ends with one zero byte that the chunk's size counts: for "intro" the body is 4 + 5 + 1
// = 10 bytes.
std::string labl(std::uint32_t id, const std::string& text) { return chunk("labl", le32(id) + text + '\0'); }
std::string cuePoint(std::uint32_t id, std::uint32_t frame) {
  // A cue point takes 24 bytes. The frame stands in it twice, as the position and as the sample
  // offset, so a reader may use either.
  return le32(id) + le32(frame) + "data" + le32(0) + le32(0) + le32(frame);
}

// Markers lie at frames 0, 3, 6 and so on, those of odd index labelled with their index. Loop i
// runs from i * 10 to i * 10 + 7 with play count i, so the first has count 0, and only the second
// is alternating.
tools::Metadata many(std::size_t markers, std::size_t loops) {
  tools::Metadata m;
  for (std::size_t i = 0; i < markers; ++i) m.markers.push_back({i * 3, i % 2 ? std::to_string(i) : "", {}});
  for (std::size_t i = 0; i < loops; ++i) {
    m.loops.push_back({i * 10, i * 10 + 7, static_cast<std::uint32_t>(i),
                       i == 1 ? tools::LoopMode::Alternating : tools::LoopMode::Forward});
  }
  return m;
}

TEST(RiffMetadataTest, WhatIsWrittenToWavReadsBackItemForItem) {
  tools::Metadata texts;
  // The lone byte E9 is not valid UTF-8, so any conversion on the way would change this text.
  texts.texts = {"first text", "second,\nwith a line", "caf\xe9"};
  // The comment is the texts joined by newlines, which is what reading has to rebuild.
  texts.comment = "first text\nsecond,\nwith a line\ncaf\xe9";
  const struct {
    const char* name;
    tools::Metadata metadata;
  } cases[] = {
      {"nothing", {}},
      {"3000 markers, every second one labelled, 17 loops with play counts", many(3000, 17)},
      {"texts kept apart, their bytes as they are", texts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    const std::string chunks = bytes(tools::riffChunks(c.metadata, 8000, warnings));
    EXPECT_TRUE(warnings.empty());
    // The chunks are tried after and before the sound. In the first order the sound's odd length
    // puts a pad byte before them, which the reader has to step over.
    for (const std::string& file : {riff(fmt + data + chunks), riff(fmt + chunks + data)}) {
      const auto read = readBytes(file);
      EXPECT_EQ(read.container, tools::Container::Riff);
      EXPECT_EQ(read.fault, "");
      EXPECT_TRUE(read.warnings.empty());
      EXPECT_EQ(read.metadata.markers, c.metadata.markers);
      EXPECT_EQ(read.metadata.loops, c.metadata.loops);
      EXPECT_EQ(read.metadata.texts, c.metadata.texts);
      EXPECT_EQ(read.metadata.comment, c.metadata.comment);
    }
  }
}

TEST(RiffMetadataTest, WhatIsWrittenToAiffReadsBackAsFarAsAiffHoldsIt) {
  tools::Metadata written = many(5, 3);
  written.loops[0].playCount = 0;
  written.texts = {"one", "two"};
  written.comment = "one\ntwo";
  std::vector<std::string> warnings;
  const std::string chunks = bytes(tools::aiffChunks(written, warnings));
  // Two loops fit, without their counts: the second's count and the third loop are told.
  EXPECT_EQ(warnings, (std::vector<std::string>{"AIFF keeps no play count: the loop from frame 10 is written as endless",
                                                "AIFF holds two loops; 1 more are left out"}));
  // One channel, 11 frames, 16 bits and a sample rate of ten zero bytes. The 22 sound bytes in
  // SSND are those 11 frames of two bytes each.
  const std::string comm = beChunk("COMM", be16(1) + be32(11) + be16(16) + std::string(10, '\0'));
  const std::string ssnd = beChunk("SSND", be32(0) + be32(0) + std::string(22, '\0'));
  const auto read = readBytes(aiff(comm + ssnd + chunks));
  EXPECT_EQ(read.container, tools::Container::Aiff);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.metadata.markers, written.markers);
  // The second loop is alternating and must stay so: AIFF drops its play count, not its direction.
  std::vector<tools::Loop> kept = {written.loops[0], written.loops[1]};
  kept[1].playCount = 0;
  EXPECT_EQ(read.metadata.loops, kept);
  EXPECT_EQ(read.metadata.texts, written.texts);
  EXPECT_EQ(read.metadata.comment, written.comment);
}

TEST(RiffMetadataTest, LabelsAndNotesFindTheirCuePointsWhereverTheirListLies) {
  // Neither the ids nor the frames are in order. The markers must come back in the order of the
  // points, 100, 5, 1, with labels matched by id.
  const std::string cue = chunk("cue ", le32(3) + cuePoint(7, 100) + cuePoint(2, 5) + cuePoint(9, 1));
  // Point 9 gets neither label nor note, and the ltxt chunk must be passed over without upsetting
  // the label behind it.
  const std::string adtl = chunk("LIST", "adtl" + labl(2, "intro") + chunk("note", le32(7) + "a note" + '\0') +
                                             chunk("ltxt", std::string(20, 'x')) + labl(7, "42"));
  // Of the two INFO entries only ICMT becomes a text; ISFT is not taken as one.
  const std::string info = chunk("LIST", "INFOISFT" + le32(2) + "x" + '\0' + chunk("ICMT", "hello" + std::string(1, '\0')));
  // In the first file the labels come before the cue points they belong to, so they cannot be
  // matched until both chunks are read.
  for (const std::string& file : {riff(fmt + adtl + cue + data + info), riff(info + fmt + data + cue + adtl)}) {
    const auto read = readBytes(file);
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.metadata.markers,
              (std::vector<tools::Marker>{{100, "42", "a note"}, {5, "intro", ""}, {1, "", ""}}));
    EXPECT_EQ(read.metadata.texts, std::vector<std::string>{"hello"});
  }
  // A label without its ending 00h ends with its chunk.
  // A file with a cue point 0 of its own: a note for it is that point's, and the comment is the
  // text.
  const auto zero = readBytes(riff(chunk("cue ", le32(1) + cuePoint(0, 8)) +
                                   chunk("LIST", "adtl" + chunk("note", le32(0) + "mine" + '\0')) + info));
  EXPECT_EQ(zero.metadata.markers, (std::vector<tools::Marker>{{8, "", "mine"}}));
  EXPECT_EQ(zero.metadata.texts, std::vector<std::string>{"hello"});
  // Put together by hand because labl always adds the zero byte. The size 6 covers the id and the
  // two letters, nothing more.
  const auto unended = readBytes(riff(chunk("cue ", le32(1) + cuePoint(4, 8)) +
                                      chunk("LIST", "adtl" + std::string("labl") + le32(6) + le32(4) + "ab")));
  EXPECT_EQ(unended.metadata.markers, (std::vector<tools::Marker>{{8, "ab", ""}}));
}

TEST(RiffMetadataTest, ChunksThatRunPastTheirContainerAreRefusedBeforeAnyLibrarySeesThem) {
  // The length is given because the identifiers hold zero bytes, at which a string made from the
  // bare literal would end.
  const std::string w64Head = std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
  const std::string w64Wave = std::string("wave\xF3\xAC\xD3\x11\x8C\xD1\x11\xD1\x8B\x7E\x00\xC0", 16);
  const std::string w64Data = std::string("data\xF3\xAC\xD3\x11\x8C\xD1\x11\xD1\x8B\x7E\x00\xC0", 16);
  // The Wave64 size counts the whole file: 16 bytes of identifier, 8 of size and 16 of the wave
  // identifier make the 40. The first chunk thus starts at byte 40.
  const auto w64 = [&](const std::string& chunks) {
    return w64Head + le64(40 + chunks.size()) + w64Wave + chunks;
  };
  const struct {
    const char* name;
    std::string file;
    // The position is that of the chunk's own head. In the second case 12 + 24 + 20 bytes lead to
    // the list, 12 more to its first label and 14 past that one, which gives byte 82.
    std::string fault;
  } cases[] = {
      {"a label in an adtl list that claims almost 4 GiB, before the data",
       riff(fmt + chunk("LIST", "adtl" + std::string("abcd") + le32(0xFFFFFFF8) + std::string(8, '\0')) + data),
       "byte 48: the 'abcd' chunk claims 4294967288 bytes and its list holds 8"},
      {"a label that claims more than its list holds",
       riff(fmt + data + chunk("LIST", "adtl" + labl(1, "5") + "labl" + le32(1000) + le32(2) + "6")),
       "byte 82: the 'labl' chunk claims 1000 bytes and its list holds 5"},
      {"a list that claims more than the file holds",
       riff(fmt + data + "LIST" + le32(5000) + "adtl" + labl(1, "5")),
       "byte 56: the 'LIST' chunk claims 5000 bytes and the file holds 18"},
      {"a cue chunk past the end", riff(fmt + "cue " + le32(100) + le32(1)),
       "byte 36: the 'cue ' chunk claims 100 bytes and the file holds 4"},
      {"an AIFF chunk past the end", aiff("MARK" + be32(0x7FFFFFFF) + be16(0)),
       "byte 12: the 'MARK' chunk claims 2147483647 bytes and the file holds 2"},
      {"a Wave64 chunk too small to hold its own head", w64("fmt " + std::string(12, '\0') + le64(3)),
       "byte 40: the 'fmt ' chunk claims 3 bytes and the file holds 24"},
      {"a Wave64 chunk past the end", w64("fmt " + std::string(12, '\0') + le64(1000) + std::string(8, '\0')),
       "byte 40: the 'fmt ' chunk claims 976 bytes and the file holds 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readBytes(c.file);
    // In the first case the claimed 4294967288 plus the 8 bytes of the chunk's head is exactly
    // 2^32, so a position kept in 32 bits would come out where it started. A Wave64 size includes
    // its 24-byte head, so a claim of 1000 is told as 976.
    EXPECT_EQ(read.fault, c.fault);
    // A refused file gives no metadata at all, not even what was read before the fault.
    EXPECT_TRUE(read.metadata.empty());
  }

  // The sound chunk alone may be cut short; what came before it is kept. A cut Wave64 sound too.
  const auto cut = readBytes(riff(fmt + chunk("cue ", le32(1) + cuePoint(1, 3)) + "data" + le32(1000) + "ab"));
  EXPECT_EQ(cut.fault, "");
  // The sound claims 1000 bytes and holds 2. That sets a flag instead of a fault, and the cue
  // point before it is kept.
  EXPECT_TRUE(cut.soundCut);
  EXPECT_EQ(cut.metadata.markers, (std::vector<tools::Marker>{{3, "", ""}}));
  // Here too only two bytes of sound are there, though the 1000 claimed include the chunk's
  // 24-byte head.
  const auto cutW64 = readBytes(w64(w64Data + le64(1000) + "ab"));
  EXPECT_EQ(cutW64.container, tools::Container::Wave64);
  EXPECT_EQ(cutW64.fault, "");
  EXPECT_TRUE(cutW64.soundCut);
  // RF64 takes the sound's size from its ds64 chunk.
  const std::string ds64 = chunk("ds64", le64(0) + le64(11) + le64(5) + le32(0));
  // FFFFFFFF in a 32-bit size field means that ds64 holds the real size, here 11 for the sound.
  // The cue chunk is found only if both those 11 bytes and the pad byte after them are stepped
  // over.
  const auto rf64 = readBytes("RF64" + le32(0xFFFFFFFF) + "WAVE" + ds64 + fmt + "data" + le32(0xFFFFFFFF) +
                              std::string(11, '\0') + '\0' + chunk("cue ", le32(1) + cuePoint(1, 4)));
  EXPECT_EQ(rf64.container, tools::Container::Rf64);
  EXPECT_EQ(rf64.fault, "");
  EXPECT_EQ(rf64.metadata.markers, (std::vector<tools::Marker>{{4, "", ""}}));
  // Files of other kinds are not judged here.
  for (const std::string& other : {std::string(), std::string("OggS") + std::string(40, '\0'), std::string("fLaC")}) {
    const auto read = readBytes(other);
    // Too short a file, even an empty one, is Unknown and not a fault.
    EXPECT_EQ(read.container, tools::Container::Unknown);
    EXPECT_EQ(read.fault, "");
  }
}

TEST(RiffMetadataTest, WhatAChunkClaimsAndDoesNotHoldIsToldNotDropped) {
  const std::string cue = chunk("cue ", le32(4) + cuePoint(1, 10) + cuePoint(2, 20));
  // After 28 zero bytes come the loop count, 3, and a zero, then a single loop of 24 bytes: id 0,
  // type 5, first frame 10, last frame 19, fraction 0, play count 2.
  const std::string smpl = chunk("smpl", std::string(28, '\0') + le32(3) + le32(0) +
                                             le32(0) + le32(5) + le32(10) + le32(19) + le32(0) + le32(2));
  const auto read = readBytes(riff(fmt + cue + smpl + data));
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.warnings, (std::vector<std::string>{"the cue chunk claims 4 points and holds 2",
                                                     "the sampler chunk claims 3 loops and holds 1",
                                                     "sampler loop 1 is of type 5, taken as a forward loop"}));
  EXPECT_EQ(read.metadata.markers.size(), 2u);
  // The sampler chunk names the last frame played, 19, while a Loop holds the frame after it,
  // hence 20. The unknown type costs the loop only its direction.
  EXPECT_EQ(read.metadata.loops, (std::vector<tools::Loop>{{10, 20, 2, tools::LoopMode::Forward}}));
}

TEST(RiffMetadataTest, WhatAFormatCannotCountIsToldWhenWritten) {
  tools::Metadata far;
  // 0x100000000 is 2^32, one more than the largest frame a 32-bit field can hold.
  far.markers = {{0x100000000ull, "far", {}}, {1, "near", {}}};
  // The first loop ends past 32 bits. The second is empty: its last frame would be 8, before its
  // start at 9.
  far.loops = {{5, 0x100000002ull, 0, tools::LoopMode::Forward}, {9, 9, 0, tools::LoopMode::Forward}};
  std::vector<std::string> warnings;
  const auto read = readBytes(riff(fmt + data + bytes(tools::riffChunks(far, 8000, warnings))));
  EXPECT_EQ(warnings, (std::vector<std::string>{"a marker at frame 4294967296 lies past what WAV counts",
                                                "a loop from frame 5 to 4294967298 cannot be held in WAV",
                                                "a loop from frame 9 to 9 cannot be held in WAV"}));
  // The items that do not fit are left out one by one; the marker at frame 1 is still written.
  EXPECT_EQ(read.metadata.markers, (std::vector<tools::Marker>{{1, "near", ""}}));
  EXPECT_TRUE(read.metadata.loops.empty());
}

TEST(RiffMetadataTest, AppendedChunksGrowTheContainerAndReadBack) {
  tools::Metadata m = many(3, 2);
  m.texts = {"t"};
  // Filled while the table below is built, and not checked: AIFF would warn here about the second
  // loop's play count.
  std::vector<std::string> warnings;
  const struct {
    const char* name;
    tools::Container container;
    std::string file;
    std::vector<std::uint8_t> chunks;
    // The first file is 47 bytes long, so a pad byte has to go in before the new chunks. In the
    // third the stored size ends the container at byte 36 of 40, and chunks put at the end would
    // lie outside it.
    bool ok;
  } cases[] = {
      {"WAV of an odd length: a pad byte first", tools::Container::Riff,
       riff(fmt + "data" + le32(3) + "abc"), tools::riffChunks(m, 8000, warnings), true},
      {"AIFF", tools::Container::Aiff,
       aiff(beChunk("COMM", std::string(18, '\0')) + beChunk("SSND", std::string(12, '\0'))),
       tools::aiffChunks(m, warnings), true},
      {"a container that does not span the file", tools::Container::Riff, riff(fmt) + "junk",
       tools::riffChunks(m, 8000, warnings), false},
      {"WAV bytes taken for AIFF", tools::Container::Aiff, riff(fmt), tools::aiffChunks(m, warnings), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir folder;
    folder.write("out", c.file);
    // Open for both, since the chunks are written and the file is then read again through this one
    // descriptor.
    const int fd = open((folder / "out").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_EQ(tools::appendChunks(fd, c.container, c.chunks, error), c.ok) << error;
    const auto read = tools::readMetadata(fd);
    close(fd);
    if (!c.ok) {
      EXPECT_NE(error, "");
      // A refused append must leave the file byte for byte as it was.
      EXPECT_EQ(folder.read("out"), c.file);
      continue;
    }
    const std::string grown = folder.read("out");
    const std::string size = grown.substr(4, 4);
    // The size field at bytes 4 to 7 leaves out itself and the four letters before it, hence the
    // 8. A pad byte that was added counts.
    const auto expected = static_cast<std::uint32_t>(grown.size() - 8);
    EXPECT_EQ(size, c.container == tools::Container::Aiff ? be32(expected) : le32(expected));
    EXPECT_EQ(read.fault, "");
    // The loops are not compared, because AIFF would not give back the second one's play count.
    EXPECT_EQ(read.metadata.markers, m.markers);
    EXPECT_EQ(read.metadata.texts, m.texts);
  }
}

// Chunks of no bytes are read as empty, in either container.
TEST(RiffMetadataTest, EmptyChunksReadAsEmpty) {
  const std::string comm = beChunk("COMM", be16(1) + be32(0) + be16(16) + std::string(10, '\0'));
  // Each of these lacks something a reader might count on: the comment its ending zero byte, the
  // label its cue point id, MARK its count of markers and SSND the two fields before the sound.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"an empty comment in an INFO list", riff(fmt + chunk("LIST", "INFO" + chunk("ICMT", "")) + data)},
      {"an empty label", riff(fmt + data + chunk("LIST", "adtl" + chunk("labl", "")))},
      {"empty AIFF chunks", aiff(comm + beChunk("ANNO", "") + beChunk("MARK", "") + beChunk("SSND", ""))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readBytes(c.file);
    EXPECT_EQ(read.fault, "");
    EXPECT_TRUE(read.metadata.markers.empty());
  }
}

}  // namespace

namespace {

TEST(VorbisCommentsTest, MarkersLoopsAndTextsGoThereAndBack) {
  tools::Metadata m = many(4, 3);
  // 82h is é in code page 437 and becomes the two bytes C3 A9 in UTF-8; reading must turn it back
  // into one byte.
  m.markers[1].label = "caf\x82";
  m.texts = {"first", "caf\x82 two"};
  m.comment = "first\ncaf\x82 two";
  const auto comments = tools::vorbisComments(m);
  // Texts come first, then markers, then loops. A label follows its frame after a space, and a
  // loop is written as start and length: 10 to 17 gives LOOPLENGTH=7. The joined comment is not
  // written again, since the texts already hold it.
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "COMMENT=first", "COMMENT=caf\xC3\xA9 two", "CUEPOINT=0", "CUEPOINT=3 caf\xC3\xA9",
                          "CUEPOINT=6", "CUEPOINT=9 3", "LOOPSTART=0", "LOOPLENGTH=7", "LOOPPLAYCOUNT=0",
                          "LOOPSTART=10", "LOOPLENGTH=7", "LOOPPLAYCOUNT=1", "LOOPSTART=20", "LOOPLENGTH=7",
                          "LOOPPLAYCOUNT=2"}));
  std::vector<std::string> warnings;
  const auto back = tools::metadataFromVorbisComments(comments, warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(back.markers, m.markers);
  std::vector<tools::Loop> forward = m.loops;
  for (auto& loop : forward) loop.mode = tools::LoopMode::Forward;  // a comment keeps no direction
  EXPECT_EQ(back.loops, forward);
  EXPECT_EQ(back.texts, m.texts);
  // The comment alone, when there are no texts.
  tools::Metadata commentOnly;
  commentOnly.comment = "only";
  EXPECT_EQ(tools::vorbisComments(commentOnly), std::vector<std::string>{"COMMENT=only"});
}

TEST(VorbisCommentsTest, CommentsOfOtherWritersAreReadAsFarAsTheyHold) {
  std::vector<std::string> warnings;
  // Names match in any mix of case. TITLE and the entry without an equals sign are passed over
  // without a warning.
  const auto read = tools::metadataFromVorbisComments(
      {"loopstart=100", "LoopLength=50", "TITLE=a song", "comment=\xE2\x82\xAC 5", "LOOPSTART=x1",
       "CUEPOINT=12a", "LOOPSTART=7", "no equals sign"},
      warnings);
  // A loop without a play count is endless.
  EXPECT_EQ(read.loops, (std::vector<tools::Loop>{{100, 150, 0, tools::LoopMode::Forward}}));
  // The euro sign has no place in code page 437. Its three UTF-8 bytes are one character, so one
  // '?' replaces them and the warning counts 1.
  EXPECT_EQ(read.texts, std::vector<std::string>{"? 5"});
  EXPECT_TRUE(read.markers.empty());
  // LOOPSTART=x1 is already dropped when the pairs are counted, which leaves the starts 100 and 7
  // against one length. In CUEPOINT=12a the letter touches the number, so the entry is refused and
  // not read as frame 12 with a label.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "the comment LOOPSTART=x1 holds no number; it is left out",
                          "the comment CUEPOINT=12a holds no frame; it is left out",
                          "2 LOOPSTART and 1 LOOPLENGTH comments; a loop needs both, the others are left out",
                          "characters of the comments that code page 437 lacks became '?': 1"}));
}

}  // namespace
