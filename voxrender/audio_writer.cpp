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

namespace voxrender {

namespace {

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

int sndfileFormat(OutputFormat format) {
  switch (format) {
    case OutputFormat::Wav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case OutputFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case OutputFormat::Aiff: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    case OutputFormat::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  }
  return 0;
}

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

// libsndfile writes through these calls on the output's descriptor, so that a failed write is
// known by the system's own reason: libsndfile's messages lose it ("System error : ..."), and
// some failures (the last pages of an Ogg stream, written when the file is closed) it does not
// report at all.
tools::OutputFile& outputOf(void* user) { return *static_cast<tools::OutputFile*>(user); }

sf_count_t ioLength(void* user) {
  struct stat info {};
  return fstat(outputOf(user).descriptor(), &info) == 0 ? info.st_size : -1;
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* user) {
  return lseek(outputOf(user).descriptor(), offset, whence);
}

sf_count_t ioTell(void* user) { return lseek(outputOf(user).descriptor(), 0, SEEK_CUR); }

sf_count_t ioRead(void* bytes, sf_count_t count, void* user) {
  const ssize_t done = read(outputOf(user).descriptor(), bytes, static_cast<std::size_t>(count));
  return done < 0 ? 0 : done;
}

sf_count_t ioWrite(const void* bytes, sf_count_t count, void* user) {
  tools::OutputFile& output = outputOf(user);
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  sf_count_t left = count;
  while (left > 0 && output.error() == 0) {
    const ssize_t done = write(output.descriptor(), at, static_cast<std::size_t>(left));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      output.noteError(done < 0 ? errno : EIO);
      break;
    }
    at += done;
    left -= done;
  }
  return count - left;
}

SF_VIRTUAL_IO outputCalls = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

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

std::optional<OutputFormat> formatForPath(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".wav") return OutputFormat::Wav;
  if (ext == ".flac") return OutputFormat::Flac;
  if (ext == ".aiff" || ext == ".aif") return OutputFormat::Aiff;
  if (ext == ".ogg") return OutputFormat::Ogg;
  return std::nullopt;
}

const char* formatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Wav: return "WAV";
    case OutputFormat::Flac: return "FLAC";
    case OutputFormat::Aiff: return "AIFF";
    case OutputFormat::Ogg: return "Ogg Vorbis";
  }
  return "";
}

bool formatHolds(OutputFormat format, std::uint64_t bytes) {
  // WAV and AIFF count their bytes in 32 bits; room is left for the other chunks.
  constexpr std::uint64_t sizeFieldLimit = 0xFFFFFFFFull - (1u << 20);
  return format == OutputFormat::Flac || format == OutputFormat::Ogg || bytes <= sizeFieldLimit;
}

AudioWriter::~AudioWriter() { discard(); }

void AudioWriter::discard() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  output_.discard();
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

  SF_INFO info{};
  info.samplerate = layout.rateHz;
  info.channels = layout.channels;
  info.format = sndfileFormat(format);
  if (!sf_format_check(&info)) {
    return fail(std::string(formatName(format)) + " cannot hold " + std::to_string(layout.rateHz) + " Hz");
  }
  // WAV and AIFF give their sizes in the header, written last.
  if (!output_.seekable() && (format == OutputFormat::Wav || format == OutputFormat::Aiff)) {
    return fail(std::string("cannot write ") + formatName(format) +
                " into a FIFO or terminal: its sizes are written last; write .flac or .ogg there");
  }
  file_ = sf_open_virtual(&outputCalls, SFM_WRITE, &info, &output_);
  if (file_ == nullptr) return fail(writeFailure(sf_strerror(nullptr)));

  if (!layout.comment.empty()) sf_set_string(file_, SF_STR_COMMENT, layout.comment.c_str());
  // Only WAV keeps cue points and loops that libsndfile reads back.
  if (format == OutputFormat::Wav) {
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

std::string AudioWriter::writeFailure(const char* libraryText) const {
  if (output_.error() != 0) return std::string("cannot write: ") + std::strerror(output_.error());
  return std::string("cannot write ") + formatName(format_) + ": " + libraryText;
}

bool AudioWriter::write(const std::int16_t* samples, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  if (sf_writef_short(file_, samples, count) != count || output_.error() != 0) {
    return fail(writeFailure(sf_strerror(file_)));
  }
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
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0 || output_.error() != 0) return fail(writeFailure(sf_error_number(closed)));
  if (format_ == OutputFormat::Wav && !layout_.cues.empty() && !appendLabels()) {
    output_.noteError(errno);
    return fail(writeFailure(""));
  }
  std::string error;
  if (!output_.commit(error)) return fail(error);
  return true;
}

}  // namespace voxrender
