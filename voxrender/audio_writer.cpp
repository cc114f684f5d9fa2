#include "voxrender/audio_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/voice_format.h"
#include "voxrender/interrupt.h"

namespace voxrender {

namespace {

// A RIFF chunk: its id, its size and its body, padded to an even length.
void appendChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  std::uint8_t size[4];
  vox::writeLe32(size, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), size, size + 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
}

std::vector<std::uint8_t> labelList(const std::vector<MarkerPoint>& cues) {
  std::vector<std::uint8_t> adtl = {'a', 'd', 't', 'l'};
  for (std::size_t i = 0; i < cues.size(); ++i) {
    std::vector<std::uint8_t> label(4);
    vox::writeLe32(label.data(), static_cast<std::uint32_t>(i + 1));  // the cue point's id
    const std::string text = std::to_string(cues[i].value);
    label.insert(label.end(), text.begin(), text.end());
    label.push_back(0);
    appendChunk(adtl, "labl", label);
  }
  std::vector<std::uint8_t> list;
  appendChunk(list, "LIST", adtl);
  return list;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, off_t at) {
  while (count > 0) {
    const ssize_t done = pwrite(fd, bytes, count, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

}  // namespace

AudioWriter::~AudioWriter() { discard(); }

void AudioWriter::discard() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  output_.discard();
  releaseTemporary(slot_);
  slot_ = -1;
}

bool AudioWriter::fail(const std::string& what) {
  error_ = what;
  discard();
  return false;
}

bool AudioWriter::open(const std::string& path, OutputFormat format, const OutputLayout& layout) {
  format_ = format;
  layout_ = layout;
  std::string reason;
  if (!output_.create(path, reason))
    return fail("cannot create a file in " + tools::folderOf(path) + ": " + reason);
  slot_ = holdTemporary(output_.temporaryPath());

  SF_INFO info{};
  info.samplerate = layout.rateHz;
  info.channels = layout.channels;
  info.format = formatRow(format).sndfileFormat;
  if (!sf_format_check(&info)) {
    return fail(std::string(formatName(format)) + " cannot hold " + std::to_string(layout.rateHz) + " Hz");
  }
  file_ = sf_open_fd(output_.descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (file_ == nullptr)
    return fail(std::string("cannot write ") + formatName(format) + ": " + sf_strerror(nullptr));

  if (!layout.comment.empty()) sf_set_string(file_, SF_STR_COMMENT, layout.comment.c_str());
  if (formatRow(format).keepsCuesAndLoops) {
    if (!layout.cues.empty()) {
      // SF_CUES holds a fixed number of points: a list as long as ours is laid out as it is,
      // its count, then the points.
      std::vector<SF_CUE_POINT> points(layout.cues.size());
      for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].indx = static_cast<std::int32_t>(i + 1);
        points[i].position = static_cast<std::uint32_t>(layout.cues[i].frame);
        points[i].fcc_chunk = 0x61746164;  // "data", little-endian
        points[i].sample_offset = static_cast<std::uint32_t>(layout.cues[i].frame);
      }
      const auto count = static_cast<std::uint32_t>(points.size());
      constexpr std::size_t pointsAt = offsetof(SF_CUES, cue_points);
      std::vector<std::uint8_t> list(pointsAt + points.size() * sizeof(SF_CUE_POINT));
      std::memcpy(list.data(), &count, sizeof count);
      std::memcpy(list.data() + pointsAt, points.data(), points.size() * sizeof(SF_CUE_POINT));
      sf_command(file_, SFC_SET_CUE, list.data(), static_cast<int>(list.size()));
    }
    if (!layout.loops.empty()) {
      SF_INSTRUMENT instrument{};
      instrument.basenote = 60;
      instrument.key_lo = 0;
      instrument.key_hi = 127;
      instrument.velocity_lo = 0;
      instrument.velocity_hi = 127;
      instrument.loop_count = static_cast<int>(std::min<std::size_t>(layout.loops.size(), 16));
      for (int i = 0; i < instrument.loop_count; ++i) {
        instrument.loops[i].mode = SF_LOOP_FORWARD;
        instrument.loops[i].start = static_cast<unsigned>(layout.loops[static_cast<std::size_t>(i)].start);
        instrument.loops[i].end = static_cast<unsigned>(layout.loops[static_cast<std::size_t>(i)].end);
        instrument.loops[i].count = 0;  // endless
      }
      sf_command(file_, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
  }
  return true;
}

bool AudioWriter::write(const std::int16_t* samples, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  if (sf_writef_short(file_, samples, count) != count) {
    return fail(std::string("cannot write: ") + sf_strerror(file_));
  }
  anyFrames_ = anyFrames_ || frames > 0;
  return true;
}

bool AudioWriter::writeSilence(std::uint64_t frames) {
  static const std::int16_t zeros[8192] = {};
  const std::uint64_t chunk = std::size(zeros) / static_cast<std::size_t>(layout_.channels);
  while (frames > 0) {
    const std::uint64_t now = std::min(frames, chunk);
    if (!write(zeros, static_cast<std::size_t>(now))) return false;
    frames -= now;
  }
  return true;
}

// libsndfile has written the RIFF file and its size; the label list goes after its last chunk
// and the RIFF size grows by it.
bool AudioWriter::appendLabels() {
  const int fd = output_.descriptor();
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  off_t end = info.st_size;
  std::vector<std::uint8_t> list;
  if (end % 2 != 0) list.push_back(0);
  const auto labels = labelList(layout_.cues);
  list.insert(list.end(), labels.begin(), labels.end());
  if (!writeAll(fd, list.data(), list.size(), end)) return false;
  std::uint8_t riffSize[4];
  vox::writeLe32(riffSize, static_cast<std::uint32_t>(end + static_cast<off_t>(list.size()) - 8));
  return writeAll(fd, riffSize, sizeof riffSize, 4);
}

bool AudioWriter::commit() {
  // libsndfile writes a FLAC file's head with its first frames: a render with none would
  // leave an empty file, which no reader takes for FLAC. (Asked of an Ogg file, it would write
  // the head twice.)
  if (format_ == OutputFormat::Flac && !anyFrames_) sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) return fail(std::string("cannot write: ") + sf_error_number(closed));
  if (formatRow(format_).keepsCuesAndLoops && !layout_.cues.empty() && !appendLabels()) {
    return fail(std::string("cannot write: ") + std::strerror(errno));
  }
  // Not synced to the disk: a render can be made again from its input, and a sync of each of
  // many outputs would slow a run down for little.
  std::string error;
  if (!output_.commit(error, false)) return fail(error);
  releaseTemporary(slot_);
  slot_ = -1;
  return true;
}

}  // namespace voxrender
