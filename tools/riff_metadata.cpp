/*
 * Reads markers, loops and texts from WAV, RF64 and AIFF files into one Metadata, checks the chunk
 * sizes of Wave64, and turns Metadata into RIFF chunks, AIFF chunks or Vorbis comments. Reading is
 * one pass: Walk knows the container by its head, its chunk methods collect parts in the order the
 * file has them, and finish joins them by id. For writing, riffChunks or aiffChunks build the
 * bytes, and appendChunks puts them behind a finished file and then updates the size in its head.
 * In Metadata a loop's end is one past its last frame.
 */
#include "tools/riff_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "common/voice_format.h"
#include "tools/code_page.h"

namespace tools {

namespace {

// AIFF counts in big-endian order; RIFF's fields go through voice_format's little-endian helpers.
std::uint16_t readBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// Each of the upper bytes is widened before its shift; as an int, a first byte of 80h or more
// would be shifted into the sign bit.
std::uint32_t readBe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint64_t readLe64(const std::uint8_t* p) {
  return std::uint64_t{vox::readLe32(p)} | std::uint64_t{vox::readLe32(p + 4)} << 32;
}
void putBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  putBe16(out, static_cast<std::uint16_t>(v >> 16));
  putBe16(out, static_cast<std::uint16_t>(v));
}
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t bytes[4];
  vox::writeLe32(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}
void putText(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Names a chunk id in messages; a byte that is not printable ASCII shows as '?', so a damaged id
// cannot garble the line.
std::string quoted(const std::uint8_t* id) {
  std::string out = "'";
  for (int i = 0; i < 4; ++i) out += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
  return out + "'";
}

// A text field: up to its first 00h.
std::string textOf(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  // A label chunk of 4 bytes has only its id, so its text would start at the very end; that is an
  // empty text.
  if (from >= bytes.size()) return {};
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  return std::string(begin, std::find(begin, bytes.end(), std::uint8_t{0}));
}

// The file read by offset through a small window, so that a walk of many small chunks does not
// cost a system call each.
class FileBytes {
 public:
  // A pipe or device keeps a size of 0, so every read of a byte or more fails and the walk finds
  // nothing.
  explicit FileBytes(int fd) : fd_(fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
  }
  std::uint64_t size() const { return size_; }

  // `count` bytes at `at`; false when the file does not hold them all.
  bool read(std::uint64_t at, std::uint8_t* out, std::size_t count) {
    // Subtracting avoids overflow: at + count could wrap for an offset near the top of 64 bits.
    if (at > size_ || count > size_ - at) return false;
    if (count == 0) return true;  // an empty chunk's body: `out` may be null
    // A read larger than the window goes straight into the caller's buffer and leaves the window
    // as it was.
    if (count > window_) return readDirect(at, out, count);
    if (at < start_ || at + count > start_ + held_) {
      // Emptied before the read below overwrites the buffer: if that read fails, the old range
      // must no longer pass for valid.
      held_ = 0;
      // The window starts at the offset asked for and is cut at the file's end: at offset 1000 of
      // a 5000-byte file, 4000 bytes are read. The first test of this method makes sure that count
      // fits in it.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window_, size_ - at));
      cache_.resize(window_);
      if (!readDirect(at, cache_.data(), want)) return false;
      start_ = at;
      held_ = want;
    }
    std::memcpy(out, cache_.data() + (at - start_), count);
    return true;
  }

  // A chunk's body, or none when it is larger than `most` bytes or not all in the file.
  std::optional<std::vector<std::uint8_t>> body(std::uint64_t at, std::uint64_t count, std::uint64_t most) {
    // Compared before the buffer is made, so that a damaged size cannot ask for gigabytes of
    // memory.
    if (count > most) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    if (!read(at, out.data(), out.size())) return std::nullopt;
    return out;
  }

 private:
  // pread takes its own offset and leaves the descriptor's position alone. It may return fewer
  // bytes than asked, so the loop goes on until all are there; 0 means the end of the file and
  // counts as a failure.
  bool readDirect(std::uint64_t at, std::uint8_t* out, std::size_t count) const {
    while (count > 0) {
      const ssize_t got = pread(fd_, out, count, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      at += static_cast<std::uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

  static constexpr std::size_t window_ = 65536;
  int fd_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> cache_;
  std::uint64_t start_ = 0;
  std::size_t held_ = 0;
};

// The most bytes of one metadata chunk read: more is no metadata but damage.
constexpr std::uint64_t mostChunkBytes = 64u << 20;

// One walk over one file. The chunk methods fill read_.metadata directly where a chunk is complete
// in itself, and the lists at the end of the class where it needs another chunk to make sense. run
// moves read_ out, so a Walk serves once.
class Walk {
 public:
  explicit Walk(int fd) : file_(fd) {}

  // RIFF, RF64 and FORM are known by 12 bytes, Wave64 by 40, as its ids are 16 bytes long. A head
  // that fits none of them returns read_ as it was constructed.
  MetadataRead run() {
    std::uint8_t head[40];
    if (!file_.read(0, head, 12)) return std::move(read_);
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
      read_.container = Container::Riff;
      riff(containerEnd(vox::readLe32(head + 4)));
    } else if (std::memcmp(head, "RF64", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
      read_.container = Container::Rf64;
      // RF64 is for files whose size may not fit in 32 bits, so the size in the head is not used
      // and the walk goes to the file's end.
      riff(file_.size());
    } else if (std::memcmp(head, "FORM", 4) == 0 &&
               (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
      read_.container = Container::Aiff;
      aiff(containerEnd(readBe32(head + 4)));
    } else if (file_.read(0, head, 40) && std::memcmp(head, riffGuid, 16) == 0 &&
               std::memcmp(head + 24, waveGuid, 16) == 0) {
      read_.container = Container::Wave64;
      wave64();
    } else {
      return std::move(read_);
    }
    // After a fault nothing gathered is kept, though the warnings stay. A sound cut short is no
    // fault: what was read before it is finished as usual.
    if (!read_.fault.empty()) read_.metadata = {};
    else finish();
    return std::move(read_);
  }

 private:
  static constexpr std::uint8_t riffGuid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  static constexpr std::uint8_t waveGuid[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11,
                                                0x8C, 0xD1, 0x11, 0xD1, 0x8B, 0x7E, 0x00, 0xC0};

  // Where the chunks end: where the container's size says, unless it claims more than the file
  // holds (a file cut short, or a size never filled in), or too little to hold its own type.
  std::uint64_t containerEnd(std::uint32_t size) const {
    // Added in 64 bits, so a size of FFFFFFFFh does not wrap. A size of 36 in a 44-byte file ends
    // at 44; a size of 0 gives 8, less than the 12 bytes of head, and the file's end is taken.
    const std::uint64_t end = std::uint64_t{size} + 8;
    return end >= 12 && end <= file_.size() ? end : file_.size();
  }

  // A non-empty fault also ends the loops of riff and aiff, which is how a method such as list
  // stops the walk.
  void fault(std::uint64_t at, const std::uint8_t* id, std::uint64_t claims, std::uint64_t holds,
             const char* where) {
    read_.fault = "byte " + std::to_string(at) + ": the " + quoted(id) + " chunk claims " + std::to_string(claims) +
                  " bytes and " + where + " holds " + std::to_string(holds);
  }

  // Walks the top-level chunks. The loop goes on only while at + 8 is at most `end`, so end - body
  // cannot wrap, and a size is checked against it before a chunk's method sees it. Other ids are
  // stepped over.
  void riff(std::uint64_t end) {
    std::uint64_t at = 12;
    std::uint64_t dataSize64 = 0;
    std::map<std::string, std::uint64_t> sizes64;  // RF64's table of other large chunks
    std::uint8_t head[8];
    while (read_.fault.empty() && at + 8 <= end && file_.read(at, head, 8)) {
      std::uint64_t size = vox::readLe32(head + 4);
      const std::uint64_t body = at + 8;
      const std::string id(reinterpret_cast<const char*>(head), 4);
      // FFFFFFFFh in RF64 stands for a size kept in ds64, so that chunk has to come before those
      // it describes. An id other than data that the table lacks keeps FFFFFFFFh and goes through
      // the bounds test like any size.
      if (read_.container == Container::Rf64 && size == 0xFFFFFFFF) {
        if (id == "data") size = dataSize64;
        else if (auto found = sizes64.find(id); found != sizes64.end()) size = found->second;
      }
      if (id == "data") {
        // The sound may be cut short; nothing after it can then be found.
        if (size > end - body) {
          read_.soundCut = true;
          return;
        }
      } else if (size > end - body) {
        return fault(at, head, size, end - body, "the file");
      } else if (id == "ds64" && read_.container == Container::Rf64) {
        ds64(body, size, dataSize64, sizes64);
      } else if (id == "LIST") {
        list(body, size);
      } else if (id == "cue ") {
        cue(body, size);
      } else if (id == "smpl") {
        smpl(body, size);
      }
      // A chunk of odd size is followed by a pad byte that its size does not count: a body of 5
      // bytes at 20 puts the next head at 26.
      at = body + size + (size & 1);
    }
  }

  void ds64(std::uint64_t body, std::uint64_t size, std::uint64_t& dataSize,
            std::map<std::string, std::uint64_t>& sizes) {
    const auto bytes = file_.body(body, size, mostChunkBytes);
    // The table begins at byte 28. A shorter chunk is passed over and leaves both results
    // unchanged.
    if (!bytes || bytes->size() < 28) return;
    dataSize = readLe64(bytes->data() + 8);
    const std::uint32_t entries = vox::readLe32(bytes->data() + 24);
    // The claimed count is held to what the chunk has: 52 bytes leave 24 for the table, which
    // makes two entries of 12. An id listed twice keeps its later size.
    for (std::size_t i = 0; i < entries && 28 + i * 12 + 12 <= bytes->size(); ++i) {
      const std::uint8_t* entry = bytes->data() + 28 + i * 12;
      sizes[std::string(reinterpret_cast<const char*>(entry), 4)] = readLe64(entry + 4);
    }
  }

  // A LIST's sub-chunks must all lie within it; `adtl` lists name and annotate the cue points,
  // `INFO` lists hold the comments.
  void list(std::uint64_t body, std::uint64_t size) {
    std::uint8_t type[4];
    if (size < 4 || !file_.read(body, type, 4)) return;
    const bool adtl = std::memcmp(type, "adtl", 4) == 0;
    const bool info = std::memcmp(type, "INFO", 4) == 0;
    // Lies within the container, as riff has checked the size before the call.
    const std::uint64_t end = body + size;
    std::uint64_t at = body + 4;
    std::uint8_t head[8];
    // Lists of other types are walked as well, so a sub-chunk that overruns its list is a fault
    // whatever the type.
    while (at + 8 <= end && file_.read(at, head, 8)) {
      const std::uint64_t sub = vox::readLe32(head + 4);
      if (sub > end - at - 8) return fault(at, head, sub, end - at - 8, "its list");
      const bool label = std::memcmp(head, "labl", 4) == 0;
      const bool note = std::memcmp(head, "note", 4) == 0;
      // The text follows a 4-byte cue point id, so a shorter sub-chunk has neither.
      if (adtl && (label || note) && sub >= 4) {
        if (auto bytes = file_.body(at + 8, sub, mostChunkBytes)) {
          const std::uint32_t id = vox::readLe32(bytes->data());
          // A note for id 0 is put aside as a text of its own until finish knows whether the file
          // has a cue point 0. Otherwise the later of two texts for one id wins.
          if (note && id == 0) textNotes_.push_back(textOf(*bytes, 4));
          else (label ? labels_ : notes_)[id] = textOf(*bytes, 4);
        }
      } else if (info && std::memcmp(head, "ICMT", 4) == 0) {
        if (auto bytes = file_.body(at + 8, sub, mostChunkBytes)) comments_.push_back(textOf(*bytes, 0));
      }
      at += 8 + sub + (sub & 1);
    }
  }

  void cue(std::uint64_t body, std::uint64_t size) {
    std::uint8_t count[4];
    if (size < 4 || !file_.read(body, count, 4)) return;
    const std::uint64_t claimed = vox::readLe32(count);
    // The count takes 4 bytes and each point 24: a chunk of 52 bytes holds two, so a claim of five
    // gives two markers and a warning.
    const std::uint64_t held = std::min(claimed, (size - 4) / 24);
    if (held < claimed) {
      read_.warnings.push_back("the cue chunk claims " + std::to_string(claimed) + " points and holds " +
                               std::to_string(held));
    }
    std::uint8_t point[24];
    for (std::uint64_t i = 0; i < held && file_.read(body + 4 + i * 24, point, 24); ++i) {
      // Pushed together with its marker, so that cueIds_[i] is the id of markers[i]; finish relies
      // on this. The frame is the point's last field, at byte 20.
      cueIds_.push_back(vox::readLe32(point));
      read_.metadata.markers.push_back(Marker{vox::readLe32(point + 20), {}, {}});
    }
  }

  void smpl(std::uint64_t body, std::uint64_t size) {
    std::uint8_t head[36];
    if (size < 36 || !file_.read(body, head, 36)) return;
    const std::uint64_t claimed = vox::readLe32(head + 28);
    // 36 bytes of head, then 24 a loop: 84 bytes hold two.
    const std::uint64_t held = std::min(claimed, (size - 36) / 24);
    if (held < claimed) {
      read_.warnings.push_back("the sampler chunk claims " + std::to_string(claimed) + " loops and holds " +
                               std::to_string(held));
    }
    std::uint8_t loop[24];
    for (std::uint64_t i = 0; i < held && file_.read(body + 36 + i * 24, loop, 24); ++i) {
      const std::uint32_t type = vox::readLe32(loop + 4);
      Loop item;
      item.start = vox::readLe32(loop + 8);
      // Widened before the 1 is added: a stored last frame of 99 gives an end of 100, and
      // FFFFFFFFh does not wrap to 0.
      item.end = std::uint64_t{vox::readLe32(loop + 12)} + 1;  // stored as the loop's last frame
      item.playCount = vox::readLe32(loop + 20);
      item.mode = type == 1 ? LoopMode::Alternating : type == 2 ? LoopMode::Backward : LoopMode::Forward;
      if (type > 2) {
        read_.warnings.push_back("sampler loop " + std::to_string(i + 1) + " is of type " + std::to_string(type) +
                                 ", taken as a forward loop");
      }
      read_.metadata.loops.push_back(item);
    }
  }

  // The counterpart of riff with big-endian sizes. A chunk other than SSND is loaded whole before
  // its id is looked at, and one above mostChunkBytes is stepped over. The chunk methods work on
  // these bytes alone and need only check their length.
  void aiff(std::uint64_t end) {
    std::uint64_t at = 12;
    std::uint8_t head[8];
    while (read_.fault.empty() && at + 8 <= end && file_.read(at, head, 8)) {
      const std::uint64_t size = readBe32(head + 4);
      const std::uint64_t body = at + 8;
      if (std::memcmp(head, "SSND", 4) == 0) {
        // A sound that overruns the file is told by soundCut and not as a fault, so the markers
        // read before it survive.
        if (size > end - body) {
          read_.soundCut = true;
          return;
        }
      } else if (size > end - body) {
        return fault(at, head, size, end - body, "the file");
      } else if (auto bytes = file_.body(body, size, mostChunkBytes)) {
        if (std::memcmp(head, "MARK", 4) == 0) mark(*bytes);
        else if (std::memcmp(head, "INST", 4) == 0) inst(*bytes);
        else if (std::memcmp(head, "COMT", 4) == 0) comt(*bytes);
        else if (std::memcmp(head, "ANNO", 4) == 0) comments_.push_back(textOf(*bytes, 0));
      }
      at = body + size + (size & 1);
    }
  }

  // Each record is an id of 2 bytes, a position of 4, a name length of 1 and the name. Reading
  // stops without a fault at a record whose first 7 bytes do not fit.
  void mark(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return;
    const std::size_t count = readBe16(bytes.data());
    std::size_t at = 2;
    for (std::size_t i = 0; i < count && at + 7 <= bytes.size(); ++i) {
      const std::uint16_t id = readBe16(bytes.data() + at);
      const std::uint32_t position = readBe32(bytes.data() + at + 2);
      const std::size_t length = bytes[at + 6];
      const std::size_t name = at + 7;
      // A name that runs past the chunk is cut at the chunk's end; `at` then lands past the end
      // too, and the loop stops.
      const std::size_t take = std::min(length, bytes.size() - name);
      aiffMarks_.push_back({id, position, std::string(bytes.begin() + static_cast<std::ptrdiff_t>(name),
                                                      bytes.begin() + static_cast<std::ptrdiff_t>(name + take))});
      // A name of 4 makes 5 bytes with its count and is followed by a pad byte; a name of 3 makes
      // 4 and has none.
      at = name + length + ((length + 1) & 1);  // the count byte and the name, even in length
    }
  }

  void inst(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 20) return;
    // The two loops take 6 bytes each: the mode, then the ids of the start and end markers. The
    // ids are only noted here, since MARK may come after INST.
    for (std::size_t at : {8u, 14u}) {
      const std::uint16_t mode = readBe16(bytes.data() + at);
      if (mode == 0) continue;  // no loop
      aiffLoops_.push_back({mode, readBe16(bytes.data() + at + 2), readBe16(bytes.data() + at + 4)});
    }
  }

  // A record's first 6 bytes, its time stamp and marker id, are not used. The length field alone
  // ends the text; unlike in textOf, a 00h does not.
  void comt(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return;
    const std::size_t count = readBe16(bytes.data());
    std::size_t at = 2;
    for (std::size_t i = 0; i < count && at + 8 <= bytes.size(); ++i) {
      const std::size_t length = readBe16(bytes.data() + at + 6);
      const std::size_t text = at + 8;
      const std::size_t take = std::min(length, bytes.size() - text);
      textNotes_.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(text),
                              bytes.begin() + static_cast<std::ptrdiff_t>(text + take));
      // The 8 bytes before the text are even, so only the text's own length decides on the pad
      // byte.
      at = text + length + (length & 1);
    }
  }

  // Gathers no metadata: the walk only finds out whether the chunks' sizes hold, and leaves a
  // fault or soundCut when one does not.
  void wave64() {
    // Chunks: a 16-byte id, a 64-bit size that counts the 24 bytes of head, bodies aligned to 8.
    const std::uint64_t end = file_.size();
    std::uint64_t at = 40;
    std::uint8_t head[24];
    while (at + 24 <= end && file_.read(at, head, 24)) {
      const std::uint64_t size = readLe64(head + 16);
      // A size counts its own head. With a size of 0, `at` would never move on and the loop would
      // not end.
      if (size < 24) return fault(at, head, size, end - at, "the file");
      // At least 24 bytes are left and size is at least 24, so neither subtraction can wrap.
      if (size - 24 > end - at - 24) {
        if (std::memcmp(head, "data", 4) == 0) {
          read_.soundCut = true;
          return;
        }
        return fault(at, head, size - 24, end - at - 24, "the file");
      }
      const std::uint64_t next = at + size;
      // A chunk of 30 bytes at 40 ends at 70, and the next begins at 72. The outer % 8 makes the
      // step 0 when the end is aligned already.
      at = next + ((8 - next % 8) % 8);
    }
  }

  // The cue points take their labels and notes by id; the AIFF loops take their frames from the
  // markers they name, which are then no markers of their own.
  void finish() {
    // Runs after the whole walk, because a label may stand before its cue point and INST before
    // MARK.
    auto& meta = read_.metadata;
    // Texts apart where the file keeps them so (notes of cue point 0, AIFF comments), else the
    // comments players show. A file whose own cue point 0 has a note keeps that note there.
    const bool cueZero = std::find(cueIds_.begin(), cueIds_.end(), 0u) != cueIds_.end();
    // list has put every note for id 0 aside; the last of them goes back here, where the loop over
    // the cue points finds it.
    if (cueZero && !textNotes_.empty()) notes_[0] = textNotes_.back();
    meta.texts = !textNotes_.empty() && !cueZero ? textNotes_ : comments_;
    if (!comments_.empty()) meta.comment = comments_.front();
    // At this time markers holds only cue points, in step with cueIds_. The AIFF marks are
    // appended further down, so this has to come first.
    for (std::size_t i = 0; i < cueIds_.size() && i < meta.markers.size(); ++i) {
      if (auto found = labels_.find(cueIds_[i]); found != labels_.end()) meta.markers[i].label = found->second;
      if (auto found = notes_.find(cueIds_[i]); found != notes_.end()) meta.markers[i].note = found->second;
    }
    std::set<std::uint16_t> loopMarks;
    for (const auto& loop : aiffLoops_) {
      const auto begin = findMark(loop.begin);
      const auto end = findMark(loop.end);
      // Left out before its ids enter loopMarks, so a marker that such a loop does name stays an
      // ordinary marker.
      if (begin == aiffMarks_.end() || end == aiffMarks_.end()) {
        read_.warnings.push_back("an instrument loop names a marker the file does not hold; it is left out");
        continue;
      }
      loopMarks.insert(loop.begin);
      loopMarks.insert(loop.end);
      // The end marker's position is taken as it is, without the 1 that smpl adds: an AIFF marker
      // lies between frames, so it already stands behind the last one.
      meta.loops.push_back(Loop{begin->position, end->position, 0,
                                loop.mode == 2 ? LoopMode::Alternating : LoopMode::Forward});
    }
    for (const auto& mark : aiffMarks_) {
      if (!loopMarks.contains(mark.id)) meta.markers.push_back(Marker{mark.position, mark.name, {}});
    }
    // Counted once the markers of both kinds are in; the first in file order stay.
    if (meta.markers.size() > mostMarkersRead) {
      read_.warnings.push_back(std::to_string(meta.markers.size()) + " cue points; the first " +
                               std::to_string(mostMarkersRead) + " are kept");
      meta.markers.resize(mostMarkersRead);
    }
    if (meta.loops.size() > mostLoopsRead) {
      read_.warnings.push_back(std::to_string(meta.loops.size()) + " sampler loops; the first " +
                               std::to_string(mostLoopsRead) + " are kept");
      meta.loops.resize(mostLoopsRead);
    }
  }

  struct AiffMark {
    std::uint16_t id;
    std::uint32_t position;
    std::string name;
  };
  // begin and end are marker ids, not frames; finish looks them up.
  struct AiffLoop {
    std::uint16_t mode, begin, end;
  };
  // Of several markers with one id the first counts; the end iterator means that there is none.
  std::vector<AiffMark>::const_iterator findMark(std::uint16_t id) const {
    return std::find_if(aiffMarks_.begin(), aiffMarks_.end(), [&](const AiffMark& m) { return m.id == id; });
  }

  FileBytes file_;
  MetadataRead read_;
  std::vector<std::uint32_t> cueIds_;
  // By cue point id; a text whose id no cue point has is not used.
  std::map<std::uint32_t, std::string> labels_, notes_;
  // textNotes_ takes the notes of cue point 0 and the COMT texts, comments_ the ICMT and ANNO
  // texts, each in file order.
  std::vector<std::string> textNotes_, comments_;
  std::vector<AiffMark> aiffMarks_;
  std::vector<AiffLoop> aiffLoops_;
};

// The size field leaves out the pad byte: a body of 5 says 5 and takes 6. `out` may itself be the
// body of a list, whose size then counts the pads of its sub-chunks.
void riffChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  putLe32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
}

// As riffChunk, but with the size in big-endian order.
void aiffChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  putBe32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
}

constexpr std::uint64_t most32 = 0xFFFFFFFF;

}  // namespace

// The descriptor is neither closed nor moved from its position.
MetadataRead readMetadata(int fd) { return Walk(fd).run(); }

// Builds the cue, adtl, smpl and INFO parts as one run of bytes for appendChunks and leaves out a
// kind that has nothing to hold. Markers and loops that 32 bits cannot hold are dropped with a
// warning.
std::vector<std::uint8_t> riffChunks(const Metadata& metadata, int rateHz, std::vector<std::string>& warnings) {
  std::vector<std::uint8_t> out;
  // cue starts with 4 bytes kept free for the count, which is known only after the loop; labels
  // starts with its list type.
  std::vector<std::uint8_t> cue(4), labels = {'a', 'd', 't', 'l'};
  std::uint32_t points = 0;
  for (const auto& marker : metadata.markers) {
    if (marker.frame > most32) {
      warnings.push_back("a marker at frame " + std::to_string(marker.frame) + " lies past what WAV counts");
      continue;
    }
    // Ids count only the markers kept, and start at 1 because id 0 marks the free texts. If the
    // second of three markers is dropped, the third gets id 2.
    const std::uint32_t id = ++points;
    const auto frame = static_cast<std::uint32_t>(marker.frame);
    // The frame stands in two fields, and Walk::cue reads the last one. Written in little-endian
    // order, the constant comes out as the letters d, a, t, a.
    for (std::uint32_t field : {id, frame, 0x61746164u /* "data" */, 0u, 0u, frame}) putLe32(cue, field);
    if (!marker.label.empty()) {
      std::vector<std::uint8_t> label;
      putLe32(label, id);
      putText(label, marker.label);
      label.push_back(0);
      riffChunk(labels, "labl", label);
    }
  }
  for (const auto& text : metadata.texts) {
    std::vector<std::uint8_t> note(4, 0);  // cue point 0: no marker's
    putText(note, text);
    note.push_back(0);
    riffChunk(labels, "note", note);
  }
  if (points > 0) {
    vox::writeLe32(cue.data(), points);
    riffChunk(out, "cue ", cue);
  }
  // More than 4 bytes means that something follows the list type.
  if (labels.size() > 4) riffChunk(out, "LIST", labels);

  std::vector<std::uint8_t> loops;
  std::uint32_t kept = 0;
  for (const auto& loop : metadata.loops) {
    // An end of 4294967296 still fits, as 4294967295 is what gets stored. start lies below end and
    // so fits as well, and the casts below lose nothing.
    if (loop.end == 0 || loop.end - 1 > most32 || loop.start >= loop.end) {
      warnings.push_back("a loop from frame " + std::to_string(loop.start) + " to " + std::to_string(loop.end) +
                         " cannot be held in WAV");
      continue;
    }
    const std::uint32_t type = loop.mode == LoopMode::Alternating ? 1 : loop.mode == LoopMode::Backward ? 2 : 0;
    for (std::uint32_t field : {kept, type, static_cast<std::uint32_t>(loop.start),
                                static_cast<std::uint32_t>(loop.end - 1), 0u, loop.playCount}) {
      putLe32(loops, field);
    }
    ++kept;
  }
  if (kept > 0) {
    std::vector<std::uint8_t> smpl;
    // 44100 Hz gives 22675 ns, with the fraction cut off. A rate of 0 or less gives 0, which
    // avoids a division by zero.
    const std::uint32_t period = rateHz > 0 ? static_cast<std::uint32_t>(1000000000ull / static_cast<unsigned>(rateHz)) : 0;
    // Maker and product unknown, the period of a sample in ns, middle C unshifted, no SMPTE time.
    for (std::uint32_t field : {0u, 0u, period, 60u, 0u, 0u, 0u, kept, 0u}) putLe32(smpl, field);
    smpl.insert(smpl.end(), loops.begin(), loops.end());
    riffChunk(out, "smpl", smpl);
  }

  if (!metadata.comment.empty()) {
    std::vector<std::uint8_t> info = {'I', 'N', 'F', 'O'};
    std::vector<std::uint8_t> comment(metadata.comment.begin(), metadata.comment.end());
    comment.push_back(0);
    riffChunk(info, "ICMT", comment);
    riffChunk(out, "LIST", info);
  }
  return out;
}

// Loops become pairs of markers here, so both share one numbering: the plain markers first, then a
// start and an end for each loop kept.
std::vector<std::uint8_t> aiffChunks(const Metadata& metadata, std::vector<std::string>& warnings) {
  struct Mark {
    std::uint32_t position;
    std::string name;
  };
  std::vector<Mark> marks;
  for (const auto& marker : metadata.markers) {
    if (marker.frame > most32) {
      warnings.push_back("a marker at frame " + std::to_string(marker.frame) + " lies past what AIFF counts");
      continue;
    }
    // The length of a name is stored in one byte, so 255 is the most it can say.
    marks.push_back({static_cast<std::uint32_t>(marker.frame), marker.label.substr(0, 255)});
  }
  // The instrument chunk has room for two loops, as marker pairs, and no play counts.
  std::vector<std::uint8_t> inst = {60, 0, 0, 127, 1, 127, 0, 0};
  int loopsKept = 0;
  for (std::size_t i = 0; i < metadata.loops.size(); ++i) {
    const auto& loop = metadata.loops[i];
    // Only loops that were kept count; a refused one takes no place. With five loops that all fit,
    // i is 2 here and three are left out.
    if (loopsKept == 2) {
      warnings.push_back("AIFF holds two loops; " + std::to_string(metadata.loops.size() - i) + " more are left out");
      break;
    }
    // Unlike WAV, AIFF stores the end itself, so the end has to fit in 32 bits and not just the
    // last frame.
    if (loop.end > most32 || loop.start >= loop.end) {
      warnings.push_back("a loop from frame " + std::to_string(loop.start) + " to " + std::to_string(loop.end) +
                         " cannot be held in AIFF");
      continue;
    }
    if (loop.playCount != 0) {
      warnings.push_back("AIFF keeps no play count: the loop from frame " + std::to_string(loop.start) +
                         " is written as endless");
    }
    // Marker ids have 16 bits: 65533 marks leave room for a pair, 65534 do not.
    if (marks.size() + 2 > 0xFFFF) break;
    marks.push_back({static_cast<std::uint32_t>(loop.start), "loop start"});
    marks.push_back({static_cast<std::uint32_t>(loop.end), "loop end"});
    putBe16(inst, loop.mode == LoopMode::Alternating ? 2 : 1);
    // Ids are places counted from 1, as MARK is written below. After three plain markers the first
    // loop gets 4 and 5: size - 1 for its start, size for its end.
    putBe16(inst, static_cast<std::uint16_t>(marks.size() - 1));
    putBe16(inst, static_cast<std::uint16_t>(marks.size()));
    ++loopsKept;
  }
  // Loop marks are never cut off here, as a pair is added only while the total stays within 65535.
  if (marks.size() > 0xFFFF) {
    warnings.push_back("AIFF holds 65535 markers; " + std::to_string(marks.size() - 0xFFFF) + " are left out");
    marks.resize(0xFFFF);
  }
  // An unused place is three zeros, which inst reads as no loop. It brings the chunk to 20 bytes,
  // 8 and twice 6, the least that inst accepts.
  for (int i = loopsKept; i < 2; ++i) {
    for (int field = 0; field < 3; ++field) putBe16(inst, 0);
  }

  std::vector<std::uint8_t> out;
  if (!marks.empty()) {
    std::vector<std::uint8_t> mark;
    putBe16(mark, static_cast<std::uint16_t>(marks.size()));
    for (std::size_t i = 0; i < marks.size(); ++i) {
      putBe16(mark, static_cast<std::uint16_t>(i + 1));
      putBe32(mark, marks[i].position);
      mark.push_back(static_cast<std::uint8_t>(marks[i].name.size()));
      putText(mark, marks[i].name);
      if (marks[i].name.size() % 2 == 0) mark.push_back(0);  // the count byte and the name, even
    }
    aiffChunk(out, "MARK", mark);
  }
  if (loopsKept > 0) aiffChunk(out, "INST", inst);
  if (!metadata.texts.empty()) {
    std::vector<std::uint8_t> comt;
    const std::size_t count = std::min<std::size_t>(metadata.texts.size(), 0xFFFF);
    putBe16(comt, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      std::string text = metadata.texts[i];
      if (text.size() > 0xFFFF) {
        warnings.push_back("an AIFF comment holds 65535 bytes; a text of " + std::to_string(text.size()) +
                           " is cut there");
        text.resize(0xFFFF);
      }
      putBe32(comt, 0);  // no time stamp
      putBe16(comt, 0);  // tied to no marker
      putBe16(comt, static_cast<std::uint16_t>(text.size()));
      putText(comt, text);
      if (text.size() % 2 != 0) comt.push_back(0);
    }
    aiffChunk(out, "COMT", comt);
  }
  // Written without a closing 00h; textOf also ends a text at the chunk's end.
  if (!metadata.comment.empty()) aiffChunk(out, "ANNO", {metadata.comment.begin(), metadata.comment.end()});
  return out;
}

// Adds chunks to a finished file, on a descriptor open for both reading and writing. The size
// field must already be right. All checks come before the first write, so a refused file is left
// unchanged.
bool appendChunks(int fd, Container container, const std::vector<std::uint8_t>& chunks, std::string& error) {
  if (chunks.empty()) return true;
  struct stat info {};
  std::uint8_t head[12];
  if (fstat(fd, &info) != 0 || pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    error = errno != 0 ? std::strerror(errno) : "the file is too short";
    return false;
  }
  const bool aiff = container == Container::Aiff;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The field does not count the 4-byte id and itself, hence the 8.
  const std::uint64_t claimed = std::uint64_t{aiff ? readBe32(head + 4) : vox::readLe32(head + 4)} + 8;
  const bool ours = aiff ? std::memcmp(head, "FORM", 4) == 0 : std::memcmp(head, "RIFF", 4) == 0;
  // size + 1 is accepted for a file of odd length whose head already counts a pad byte that is not
  // there yet; the tail supplies it.
  if (!ours || (container != Container::Aiff && container != Container::Riff) ||
      (claimed != size && claimed != size + 1)) {
    error = "the file written is not a whole RIFF or AIFF container";
    return false;
  }
  std::vector<std::uint8_t> tail;
  if (size % 2 != 0) tail.push_back(0);
  tail.insert(tail.end(), chunks.begin(), chunks.end());
  // With a 45-byte file and 20 bytes of chunks, the pad byte makes a tail of 21, the file grows to
  // 66 and the size field becomes 58.
  const std::uint64_t grown = size + tail.size();
  if (grown - 8 > most32) {
    error = "the metadata does not fit in the file's 32-bit size";
    return false;
  }
  std::uint8_t field[4];
  if (aiff) {
    std::vector<std::uint8_t> be;
    putBe32(be, static_cast<std::uint32_t>(grown - 8));
    std::copy(be.begin(), be.end(), field);
  } else {
    vox::writeLe32(field, static_cast<std::uint32_t>(grown - 8));
  }
  auto writeAll = [&](const std::uint8_t* bytes, std::size_t count, std::uint64_t at) {
    while (count > 0) {
      const ssize_t done = pwrite(fd, bytes, count, static_cast<off_t>(at));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      bytes += done;
      count -= static_cast<std::size_t>(done);
      at += static_cast<std::uint64_t>(done);
    }
    return true;
  };
  // The chunks go first and the size last: if writing the chunks fails, the size field still ends
  // the container where it ended before.
  if (!writeAll(tail.data(), tail.size(), size) || !writeAll(field, sizeof field, 4)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// Each loop writes all three of its comments, even a play count of 0, because
// metadataFromVorbisComments pairs them by order.
std::vector<std::string> vorbisComments(const Metadata& metadata) {
  std::vector<std::string> out;
  for (const auto& text : metadata.texts) out.push_back("COMMENT=" + utf8FromCp437(text));
  // Used only when there are no texts; on reading, it comes back both as a text and as the
  // comment.
  if (metadata.texts.empty() && !metadata.comment.empty()) out.push_back("COMMENT=" + utf8FromCp437(metadata.comment));
  for (const auto& marker : metadata.markers) {
    out.push_back("CUEPOINT=" + std::to_string(marker.frame) +
                  (marker.label.empty() ? "" : " " + utf8FromCp437(marker.label)));
  }
  for (const auto& loop : metadata.loops) {
    out.push_back("LOOPSTART=" + std::to_string(loop.start));
    out.push_back("LOOPLENGTH=" + std::to_string(loop.end - loop.start));
    out.push_back("LOOPPLAYCOUNT=" + std::to_string(loop.playCount));
  }
  return out;
}

namespace {

// A whole decimal number of at most 19 digits.
std::optional<std::uint64_t> frameOf(const std::string& text) {
  // The largest number of 19 digits is below 2 to the 64th, so stoull cannot throw. A sign or a
  // space makes the text no number.
  if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(text);
}

// Lets field names match in either case. Only a to z change, whatever the locale.
std::string upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

}  // namespace

// The starts, lengths and play counts are gathered in three lists and paired by place at the end,
// since the comments of one loop need not stand together. Comments of other names are passed over.
Metadata metadataFromVorbisComments(const std::vector<std::string>& comments, std::vector<std::string>& warnings) {
  Metadata metadata;
  std::vector<std::uint64_t> starts, lengths, counts;
  std::size_t unmapped = 0;
  for (const auto& comment : comments) {
    const std::size_t eq = comment.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' splits, so a value may hold more of them.
    const std::string name = upper(comment.substr(0, eq));
    const std::string value = comment.substr(eq + 1);
    const auto number = [&](const std::string& digits, std::vector<std::uint64_t>& into) {
      if (const auto n = frameOf(digits)) into.push_back(*n);
      else warnings.push_back("the comment " + name + "=" + value + " holds no number; it is left out");
    };
    if (name == "COMMENT") {
      metadata.texts.push_back(cp437FromUtf8(value, unmapped));
    } else if (name == "CUEPOINT") {
      const std::size_t space = value.find(' ');
      // Everything after the first space is the label: "1000 intro part" gives frame 1000 and
      // "intro part". Without a space, substr takes the whole value.
      if (const auto frame = frameOf(value.substr(0, space))) {
        const std::string label = space == std::string::npos ? "" : value.substr(space + 1);
        metadata.markers.push_back({*frame, cp437FromUtf8(label, unmapped), {}});
      } else {
        warnings.push_back("the comment " + name + "=" + value + " holds no frame; it is left out");
      }
    } else if (name == "LOOPSTART") {
      number(value, starts);
    } else if (name == "LOOPLENGTH") {
      number(value, lengths);
    } else if (name == "LOOPPLAYCOUNT") {
      number(value, counts);
    }
  }
  if (starts.size() != lengths.size()) {
    warnings.push_back(std::to_string(starts.size()) + " LOOPSTART and " + std::to_string(lengths.size()) +
                       " LOOPLENGTH comments; a loop needs both, the others are left out");
  }
  for (std::size_t i = 0; i < std::min(starts.size(), lengths.size()); ++i) {
    // Skips a pair whose start plus length would wrap past 64 bits.
    if (lengths[i] > ~std::uint64_t{0} - starts[i]) continue;
    // A loop without a count gets 0, and a count too large for 32 bits is held at the largest they
    // can store.
    const std::uint64_t plays = i < counts.size() ? counts[i] : 0;
    metadata.loops.push_back({starts[i], starts[i] + lengths[i],
                              static_cast<std::uint32_t>(std::min<std::uint64_t>(plays, most32)), LoopMode::Forward});
  }
  if (unmapped > 0) {
    warnings.push_back("characters of the comments that code page 437 lacks became '?': " + std::to_string(unmapped));
  }
  // The first text doubles as the comment, which riffChunks writes as ICMT and aiffChunks as ANNO.
  if (!metadata.texts.empty()) metadata.comment = metadata.texts.front();
  return metadata;
}

}  // namespace tools
