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
#include "tools/messages.h"
#include "voxrender/wav_stream.h"

namespace voxrender {

namespace {

tools::Metadata metadataOf(const OutputLayout& layout) {
  tools::Metadata metadata;
  for (const auto& cue : layout.cues) metadata.markers.push_back({cue.frame, std::to_string(cue.value), {}});
  for (const auto& loop : layout.loops) {
    const std::uint32_t plays = loop.endless ? 0 : std::uint32_t{loop.count} + 1;
    metadata.loops.push_back({loop.start, loop.end, plays, tools::LoopMode::Forward});
  }
  metadata.texts = layout.texts;
  metadata.comment = layout.comment;
  return metadata;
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

// A failed write is kept for the writer to report, and the library is told that all was written:
// its own failure paths leak the encoder's state (Ogg Vorbis) and lose the reason. After the
// first failure nothing more is written.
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
  return count;
}

SF_VIRTUAL_IO outputCalls = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

// The container whose chunks the metadata unit adds to, for a format that keeps them.
std::optional<tools::Container> chunkedContainer(OutputFormat format) { return formatRow(format).chunks; }

}  // namespace

AudioWriter::~AudioWriter() { discard(); }

void AudioWriter::discard() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  encoder_.reset();
  output_.discard();
}

tools::Failure AudioWriter::fail(const std::string& what) {
  tools::Failure failed = tools::failure(what);  // before discard: `what` may be the encoder's
  discard();
  return failed;
}

tools::Result<void> AudioWriter::open(const std::string& path, OutputFormat format, const OutputLayout& layout) {
  format_ = format;
  layout_ = layout;
  std::string reason;
  if (path == "-") {
    if (!output_.createOnStandardOutput(reason)) return fail("cannot write to standard output: " + reason);
  } else if (!output_.create(path, reason)) {
    if (output_.straight()) return fail("cannot open it for writing: " + reason);
    // A link's target is made beside it: the folder named is that one's.
    return fail(tools::words::cannotCreateIn(output_.target().empty() ? path : output_.target(), reason));
  }

  const OutputFormatRow& row = formatRow(format);
  if (row.writer != FormatWriter::Sndfile) {
    const auto comments = tools::vorbisComments(metadataOf(layout));
    std::string error;
    encoder_ = row.writer == FormatWriter::Flac
                   ? makeFlacEncoder(output_, layout.rateHz, layout.channels, comments, error, layout.frames.value_or(0))
                   : makeVorbisEncoder(output_, layout.rateHz, layout.channels, comments, error);
    if (encoder_ == nullptr) return fail(error);
    return tools::success();
  }
  SF_INFO info{};
  info.samplerate = layout.rateHz;
  info.channels = layout.channels;
  info.format = row.sndfileFormat;
  if (!sf_format_check(&info)) {
    return fail(std::string(formatName(format)) + " cannot hold " + std::to_string(layout.rateHz) + " Hz");
  }
  // WAV and AIFF give their sizes in the header, written last; a WAV file whose length is known
  // gives them first, so that what is written straight keeps its chunks, after the samples.
  if (output_.straight() && row.sizesFirstWhenKnown && layout.frames) return openWavStream();
  if (!output_.seekable() && row.sizesWrittenLast) {
    return fail(std::string("cannot write ") + formatName(format) +
                " into a FIFO or terminal: its sizes are written last; write .flac or .ogg there");
  }
  file_ = sf_open_virtual(&outputCalls, SFM_WRITE, &info, &output_);
  if (file_ == nullptr || output_.error() != 0) return fail(writeFailure(sf_strerror(nullptr)));

  // The metadata goes in as chunks once the sound is written.
  return tools::success();
}

std::string AudioWriter::writeFailure(const char* libraryText) const {
  if (output_.error() != 0) return "cannot write: " + tools::systemReason(output_.error());
  return std::string("cannot write ") + formatName(format_) + ": " + tools::libraryReason(libraryText);
}

tools::Result<void> AudioWriter::openWavStream() {
  wavStream_ = true;
  const tools::Metadata metadata = metadataOf(layout_);
  if (!metadata.empty()) trailingChunks_ = tools::riffChunks(metadata, layout_.rateHz, warnings_);
  const auto header = wavStreamHeader(layout_.rateHz, layout_.channels, *layout_.frames, trailingChunks_.size());
  output_.write(header.data(), header.size());
  if (output_.error() != 0) return fail(writeFailure(""));
  return tools::success();
}

tools::Result<void> AudioWriter::write(const std::int16_t* samples, std::size_t frames) {
  if (wavStream_) {
    if (streamedFrames_ + frames > *layout_.frames) return fail("cannot write: the render is longer than its plan");
    streamedFrames_ += frames;
    std::vector<std::uint8_t> bytes;
    appendLittleEndian(samples, frames * static_cast<std::size_t>(layout_.channels), bytes);
    output_.write(bytes.data(), bytes.size());
    if (output_.error() != 0) return fail(writeFailure(""));
    return tools::success();
  }
  if (encoder_ != nullptr) {
    if (!encoder_->write(samples, frames)) return fail(encoder_->error());
    return tools::success();
  }
  const auto count = static_cast<sf_count_t>(frames);
  if (sf_writef_short(file_, samples, count) != count || output_.error() != 0) {
    return fail(writeFailure(sf_strerror(file_)));
  }
  return tools::success();
}

tools::Result<void> AudioWriter::writeSilence(std::uint64_t frames) {
  static const std::int16_t zeros[8192] = {};
  const std::uint64_t chunk = std::size(zeros) / static_cast<std::size_t>(layout_.channels);
  while (frames > 0) {
    const std::uint64_t now = std::min(frames, chunk);
    if (auto written = write(zeros, static_cast<std::size_t>(now)); !written) return written;
    frames -= now;
  }
  return tools::success();
}

tools::Result<void> AudioWriter::appendMetadata() {
  const auto container = chunkedContainer(format_);
  // A WAV stream wrote its chunks after its samples.
  if (!container || wavStream_) return tools::success();
  const tools::Metadata metadata = metadataOf(layout_);
  if (metadata.empty()) return tools::success();
  // The chunks are added by reading the file back, which a device written straight into cannot
  // give (/dev/null swallows them with the rest). Standard output sent to a file gives a file
  // without them: that is told, not lost in silence.
  if (output_.straight()) {
    if (output_.target() == "-") {
      warnings_.push_back(std::string(formatName(format_)) +
                          " on standard output keeps no markers, loops or texts; the file's were left out");
    }
    return tools::success();
  }
  const auto chunks = *container == tools::Container::Riff ? tools::riffChunks(metadata, layout_.rateHz, warnings_)
                                                           : tools::aiffChunks(metadata, warnings_);
  std::string error;
  if (!tools::appendChunks(output_.descriptor(), *container, chunks, error)) return fail("cannot write: " + error);
  return tools::success();
}

tools::Result<void> AudioWriter::commit() {
  if (wavStream_) {
    if (streamedFrames_ != *layout_.frames) return fail("cannot write: the render is shorter than its plan");
    output_.write(trailingChunks_.data(), trailingChunks_.size());
  } else if (encoder_ != nullptr) {
    if (!encoder_->finish()) return fail(encoder_->error());
    encoder_.reset();
  } else {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0 || output_.error() != 0) return fail(writeFailure(sf_error_number(closed)));
  }
  if (auto appended = appendMetadata(); !appended) return appended;
  std::string error;
  if (!output_.commit(error)) return fail(error);
  return tools::success();
}

}  // namespace voxrender
