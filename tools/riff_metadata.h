// The metadata that voxrender writes and voxmake reads besides the sound: markers, sampler
// loops and texts, held as one list of typed items, and the chunk structure of the RIFF-like
// containers (RIFF WAVE, RF64, Wave64, AIFF/AIFF-C) that carry it.
//
// Reading walks every chunk of the file (and every sub-chunk of a LIST) before any library sees
// it: a chunk that runs past the end of its container is refused, since a decoder given such a
// file may read past its buffers or never end. The sound chunk alone may be cut short (a
// recording that stopped), and ends the walk.
//
// Writing lays the items out as chunks and appends them to a closed RIFF WAVE or AIFF file,
// growing the container's size field: libsndfile writes the sound, and the chunks it cannot
// write (labels, notes, more than 16 loops, loops' play counts, several texts) are written here.
//
// RIFF WAVE: `cue ` (one point for each marker, numbered from 1), `LIST`/`adtl` with a `labl`
// for each labelled marker and a `note` tied to cue point 0 (which no marker has) for each
// text, `smpl` (one loop for each loop, its end stored as its last frame, its play count as
// given), `LIST`/`INFO` with the comment as `ICMT`. AIFF: `MARK` (the markers, then two for
// each loop), `INST` (the first loop as the sustain loop, the second as the release loop),
// `COMT` (one comment for each text) and the comment as `ANNO`. Players show the comment; the
// texts come back one by one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct Marker {
  std::uint64_t frame = 0;
  std::string label;  // empty: none
  std::string note;   // read from a RIFF `note`; not written
  friend bool operator==(const Marker&, const Marker&) = default;
};

enum class LoopMode : std::uint8_t { Forward, Alternating, Backward };

struct Loop {
  std::uint64_t start = 0;
  std::uint64_t end = 0;        // the first frame after the loop
  std::uint32_t playCount = 0;  // passes of the loop; 0: endless
  LoopMode mode = LoopMode::Forward;
  friend bool operator==(const Loop&, const Loop&) = default;
};

struct Metadata {
  std::vector<Marker> markers;
  std::vector<Loop> loops;
  // The texts, each of its own. Read from a file that keeps only a comment: that comment.
  std::vector<std::string> texts;
  // The one text that players show (ICMT, ANNO); when reading, the file's first.
  std::string comment;
  bool empty() const { return markers.empty() && loops.empty() && texts.empty() && comment.empty(); }
};


enum class Container { Unknown, Riff, Rf64, Wave64, Aiff };

struct MetadataRead {
  Container container = Container::Unknown;
  // Set when the file's chunks do not fit in it ("byte N: ..."): the file is not to be opened.
  std::string fault;
  Metadata metadata;
  // What the file holds and could not be kept, one sentence each.
  std::vector<std::string> warnings;
  bool soundCut = false;  // the sound chunk claims more than the file holds
};

// Most cue points and loops read from one file; the rest are dropped with a warning.
constexpr std::size_t mostMarkersRead = 100000;
constexpr std::size_t mostLoopsRead = 100000;

// Walks the file open at `fd` (read with pread, from its start) and reads its metadata. A file
// of another kind gives Container::Unknown and no fault.
MetadataRead readMetadata(int fd);

// The chunks that hold `metadata` in a RIFF WAVE file or in an AIFF file, each padded to an
// even length. What a field cannot hold (a frame past 32 bits, a loop AIFF has no room for) is
// left out and told in `warnings`.
// `rateHz` gives the sampler chunk's sample period.
std::vector<std::uint8_t> riffChunks(const Metadata& metadata, int rateHz, std::vector<std::string>& warnings);
std::vector<std::uint8_t> aiffChunks(const Metadata& metadata, std::vector<std::string>& warnings);

// Appends `chunks` (from riffChunks or aiffChunks) to the closed RIFF WAVE or AIFF file open at
// `fd`, whose container must span the whole file, and grows its size field. False with `error`
// set (the system's words) when it cannot.
bool appendChunks(int fd, Container container, const std::vector<std::uint8_t>& chunks, std::string& error);

// FLAC and Ogg Vorbis hold the same items as Vorbis comments ("NAME=value", UTF-8): each text
// as a COMMENT, converted from code page 437 (or the comment alone when there are no texts);
// each marker as CUEPOINT=FRAME or CUEPOINT=FRAME LABEL; each loop as LOOPSTART=FRAME and
// LOOPLENGTH=FRAMES (the pair that game engines read) and LOOPPLAYCOUNT=N (0: endless).
std::vector<std::string> vorbisComments(const Metadata& metadata);
// The items read back from such comments, texts converted to code page 437; what cannot be
// read is left out and told in `warnings`. Other comments are passed over.
Metadata metadataFromVorbisComments(const std::vector<std::string>& comments, std::vector<std::string>& warnings);

}  // namespace tools
