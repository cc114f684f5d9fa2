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

// The container whose chunks the metadata unit adds to, for a format that keeps them.
std::optional<tools::Container> chunkedContainer(OutputFormat format) { return formatRow(format).chunks; }

}  // namespace

AudioWriter::~AudioWriter() { discard(); }

void AudioWriter::discard() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  encoder_.reset();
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

  if (format == OutputFormat::Flac || format == OutputFormat::Ogg) {
    const auto comments = tools::vorbisComments(metadataOf(layout));
    std::string error;
    encoder_ = format == OutputFormat::Flac
                   ? makeFlacEncoder(output_, layout.rateHz, layout.channels, comments, error)
                   : makeVorbisEncoder(output_, layout.rateHz, layout.channels, comments, error);
    if (encoder_ == nullptr) return fail(error);
    return true;
  }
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

  // The metadata goes in as chunks once the sound is written.
  return true;
}

bool AudioWriter::write(const std::int16_t* samples, std::size_t frames) {
  if (encoder_ != nullptr) return encoder_->write(samples, frames) ? true : fail(encoder_->error());
  const auto count = static_cast<sf_count_t>(frames);
  if (sf_writef_short(file_, samples, count) != count) {
    return fail(std::string("cannot write: ") + sf_strerror(file_));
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

bool AudioWriter::appendMetadata() {
  const auto container = chunkedContainer(format_);
  if (!container) return true;
  const tools::Metadata metadata = metadataOf(layout_);
  if (metadata.empty()) return true;
  const auto chunks = *container == tools::Container::Riff ? tools::riffChunks(metadata, layout_.rateHz, warnings_)
                                                           : tools::aiffChunks(metadata, warnings_);
  std::string error;
  if (!tools::appendChunks(output_.descriptor(), *container, chunks, error)) return fail("cannot write: " + error);
  return true;
}

bool AudioWriter::commit() {
  if (encoder_ != nullptr) {
    if (!encoder_->finish()) return fail(encoder_->error());
    encoder_.reset();
  } else {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) return fail(std::string("cannot write: ") + sf_error_number(closed));
  }
  if (!appendMetadata()) return false;
  // Not synced to the disk: a render can be made again from its input, and a sync of each of
  // many outputs would slow a run down for little.
  std::string error;
  if (!output_.commit(error, false)) return fail(error);
  releaseTemporary(slot_);
  slot_ = -1;
  return true;
}

}  // namespace voxrender
