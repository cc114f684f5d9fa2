/*
 * Lays samples out as a voice file and hands the bytes to a sink strictly in file order. write()
 * sends the header and texts, then gives each stretch between loop edges to region(), which has
 * pieces() split it and passes the parts to sound() or silence(). The writing methods share
 * nextMarker_, the first marker not yet written; it only moves forward, so markers must come
 * sorted.
 */
#include "voxmake/voice_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "voxmake/adpcm_encoder.h"

namespace voxmake {

namespace {

using vox::BlockType;

// Samples from start up to but not including end. pieces() makes none that is empty, and sound()
// relies on that when it takes end - 1.
struct Piece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool silent = false;
};

class VoiceWriter {
 public:
  VoiceWriter(const std::vector<std::uint8_t>& samples, const VoicePlan& plan, const ByteSink& sink)
      : samples_(samples), plan_(plan), sink_(sink), pack_(packInfo(plan.format)) {}

  void write();

 private:
  void block(BlockType type, std::uint32_t length, const std::uint8_t* body = nullptr, std::size_t size = 0);
  void markersUpTo(std::uint64_t sample);
  void region(std::uint64_t start, std::uint64_t end);
  void sound(const Piece& piece);
  void silence(const Piece& piece);
  void silenceBlocks(std::uint64_t samples);
  std::vector<Piece> pieces(std::uint64_t start, std::uint64_t end) const;
  bool silent(std::uint8_t sample) const { return std::abs(sample - 128) <= plan_.silenceLevel; }

  const std::vector<std::uint8_t>& samples_;
  const VoicePlan& plan_;
  const ByteSink& sink_;
  const PackInfo& pack_;
  std::size_t nextMarker_ = 0;
};

// `length` is what the head declares, `size` what is sent from `body` here. For sound blocks
// `size` covers the fields alone, and the caller must send the remaining bytes right after.
void VoiceWriter::block(BlockType type, std::uint32_t length, const std::uint8_t* body, std::size_t size) {
  std::uint8_t head[vox::blockHeadSize];
  head[vox::blockField::type] = static_cast<std::uint8_t>(type);
  vox::writeBlockLength(head + vox::blockField::length, length);
  sink_(head, sizeof head);
  if (size > 0) sink_(body, size);
}

// The markers at or before `sample` not yet written.
void VoiceWriter::markersUpTo(std::uint64_t sample) {
  for (; nextMarker_ < plan_.markers.size() && plan_.markers[nextMarker_].sample <= sample; ++nextMarker_) {
    std::uint8_t value[2];
    vox::writeLe16(value, plan_.markers[nextMarker_].value);
    block(BlockType::Marker, 2, value, 2);
  }
}

void VoiceWriter::write() {
  sink_(plan_.header.data(), plan_.header.size());
  for (const auto& text : plan_.texts) {
    // Cut so that the text and its 00h together fit in one block.
    const std::size_t size = std::min(text.size(), maxTextBytes);
    std::vector<std::uint8_t> body(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    // A text is its bytes up to the first 00h, which ends it.
    body.resize(std::find(body.begin(), body.end(), 0) - body.begin());
    body.push_back(0);
    block(BlockType::Ascii, static_cast<std::uint32_t>(body.size()), body.data(), body.size());
  }
  // The sound between loop edges, each loop's stretch inside its repeat blocks.
  std::uint64_t at = 0;
  for (const auto& loop : plan_.loops) {
    // Empty where two loops touch, and then nothing is written. A marker on a loop's start is left
    // for the next region, so it stands inside the repeat blocks.
    region(at, loop.start);
    std::uint8_t count[2];
    vox::writeLe16(count, loop.repeatCount);
    block(BlockType::RepeatBegin, 2, count, 2);
    region(loop.start, loop.end);
    block(BlockType::RepeatEnd, 0);
    at = loop.end;
  }
  region(at, samples_.size());
  // Pieces leave a marker on their own end to whatever follows, so one at the very end of the
  // sound is still due here.
  markersUpTo(samples_.size());
  const std::uint8_t terminator = static_cast<std::uint8_t>(BlockType::Terminator);
  sink_(&terminator, vox::terminatorSize);
}

void VoiceWriter::region(std::uint64_t start, std::uint64_t end) {
  for (const auto& piece : pieces(start, end)) {
    markersUpTo(piece.start);
    if (piece.silent) {
      silence(piece);
    } else {
      sound(piece);
    }
  }
}

// The stretch cut into sound and runs of silence long enough to be silence blocks.
std::vector<Piece> VoiceWriter::pieces(std::uint64_t start, std::uint64_t end) const {
  // With leastSilence at 100 and samples 500 to 699 silent, the stretch 0-1000 gives sound 0-500,
  // silence 500-700 and sound 700-1000.
  std::vector<Piece> out;
  std::uint64_t soundFrom = start;
  std::uint64_t at = start;
  while (plan_.leastSilence > 0 && at < end) {
    if (!silent(samples_[at])) {
      ++at;
      continue;
    }
    std::uint64_t runEnd = at;
    while (runEnd < end && silent(samples_[runEnd])) ++runEnd;
    // A shorter run leaves soundFrom where it was and so stays part of the sound around it.
    if (runEnd - at >= plan_.leastSilence) {
      if (at > soundFrom) out.push_back({soundFrom, at, false});
      out.push_back({at, runEnd, true});
      soundFrom = runEnd;
    }
    at = runEnd;
  }
  if (end > soundFrom) out.push_back({soundFrom, end, false});
  return out;
}

void VoiceWriter::silenceBlocks(std::uint64_t samples) {
  while (samples > 0) {
    // The length field has 16 bits: 100000 samples become blocks of 65535 and 34465.
    const auto length = static_cast<std::uint16_t>(std::min<std::uint64_t>(samples, 0xFFFF));
    std::uint8_t body[3];
    vox::writeLe16(body, length);
    body[2] = plan_.timeConstant;
    block(BlockType::Silence, 3, body, 3);
    samples -= length;
  }
}

// Silence blocks, cut where a marker falls inside the run.
void VoiceWriter::silence(const Piece& piece) {
  std::uint64_t at = piece.start;
  // region() has already written the markers at or before the piece's start, so the next one lies
  // beyond `at` and the subtraction cannot wrap.
  while (nextMarker_ < plan_.markers.size() && plan_.markers[nextMarker_].sample < piece.end) {
    silenceBlocks(plan_.markers[nextMarker_].sample - at);
    at = plan_.markers[nextMarker_].sample;
    markersUpTo(at);
  }
  silenceBlocks(piece.end - at);
}

// A voice block and its continuation blocks, cut at the markers inside and at the block size.
void VoiceWriter::sound(const Piece& piece) {
  // The piece is encoded once, with one reference byte, and only then cut into blocks.
  const std::uint8_t* first = samples_.data() + piece.start;
  const std::size_t count = static_cast<std::size_t>(piece.end - piece.start);
  const bool adpcm = plan_.format != Format::U8;
  AdpcmEncoding encoding;
  if (adpcm) encoding = encodeAdpcm(adpcmKind(plan_.format), first, count, plan_.greedy);
  const std::uint8_t* data = adpcm ? encoding.bytes.data() : first;
  const std::size_t size = adpcm ? encoding.bytes.size() : count;
  // A marker inside falls before the byte that holds (or starts nearest) its sample.
  auto markerByte = [&](std::uint64_t sample) {
    // In 2.6-bit ADPCM, at 3 samples a byte, a marker 100 samples in gives 33.3 and falls before
    // byte 33.
    const double offset = static_cast<double>(sample - piece.start) / pack_.samplesPerByte;
    return std::min(size, static_cast<std::size_t>(std::lround(offset)));
  };
  std::size_t at = 0;
  bool head = true;
  while (at < size) {
    // The first block also carries the time constant, the pack and, for ADPCM, the reference: with
    // blockBytes at 1000 it has room for 997 bytes of codes, later ones for 1000.
    std::size_t end = std::min<std::size_t>(size, at + plan_.blockBytes - (head ? 2 + (adpcm ? 1 : 0) : 0));
    std::size_t markerAt = size;
    if (nextMarker_ < plan_.markers.size() && plan_.markers[nextMarker_].sample < piece.end) {
      markerAt = markerByte(plan_.markers[nextMarker_].sample);
    }
    // Writing the marker moves nextMarker_ on, so the next round sees a later marker or none. `at`
    // never passes a marker, because each block ends at the next one at the latest.
    if (markerAt == at) {
      markersUpTo(plan_.markers[nextMarker_].sample);
      continue;
    }
    end = std::min(end, markerAt);
    if (head) {
      std::vector<std::uint8_t> fields{plan_.timeConstant, pack_.pack};
      if (adpcm) fields.push_back(encoding.reference);
      block(BlockType::NewVoice, static_cast<std::uint32_t>(fields.size() + end - at), fields.data(),
            fields.size());
      head = false;
    } else {
      block(BlockType::ContinueVoice, static_cast<std::uint32_t>(end - at));
    }
    sink_(data + at, end - at);
    at = end;
  }
  // Markers that fell on the end of the codes come before whatever follows.
  markersUpTo(piece.end - 1);
}

}  // namespace

void writeVoiceFile(const std::vector<std::uint8_t>& samples, const VoicePlan& plan, const ByteSink& sink) {
  VoiceWriter(samples, plan, sink).write();
}

}  // namespace voxmake
