#include "voxmake/audio_input.h"

#include <FLAC/metadata.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>

#include "tools/riff_metadata.h"

namespace voxmake {

namespace {

// The Vorbis comments of a FLAC file, read by libFLAC; none when it has none or cannot read it.
std::vector<std::string> flacComments(const std::string& path) {
  std::vector<std::string> out;
  FLAC__StreamMetadata* tags = nullptr;
  if (!FLAC__metadata_get_tags(path.c_str(), &tags)) return out;
  const auto& comments = tags->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const auto& entry = comments.comments[i];
    out.emplace_back(reinterpret_cast<const char*>(entry.entry), entry.length);
  }
  FLAC__metadata_object_delete(tags);
  return out;
}

// The comments of an Ogg Vorbis file, read by libvorbisfile; none for another Ogg codec.
std::vector<std::string> vorbisComments(const std::string& path) {
  std::vector<std::string> out;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return out;
  if (const vorbis_comment* comments = ov_comment(&file, -1)) {
    for (int i = 0; i < comments->comments; ++i)
      out.emplace_back(comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i]));
  }
  ov_clear(&file);
  return out;
}

}  // namespace

AudioInput::~AudioInput() {
  if (file_ != nullptr) sf_close(file_);
}

bool AudioInput::open(const std::string& path, std::string& error) {
  // One descriptor for the walk and for libsndfile, so that both see the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  tools::MetadataRead read = tools::readMetadata(fd);
  if (!read.fault.empty()) {
    close(fd);
    error = read.fault;
    return false;
  }
  SF_INFO info{};
  file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file_ == nullptr) {
    error = sf_strerror(nullptr);
    close(fd);
    return false;
  }
  rateHz_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  if (const char* comment = sf_get_string(file_, SF_STR_COMMENT)) comment_ = comment;
  if (read.container == tools::Container::Unknown) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const auto comments = major == SF_FORMAT_FLAC  ? flacComments(path)
                          : major == SF_FORMAT_OGG ? vorbisComments(path)
                                                   : std::vector<std::string>{};
    read.metadata = tools::metadataFromVorbisComments(comments, read.warnings);
    if (read.metadata.texts.empty() && !comment_.empty()) read.metadata.texts.push_back(comment_);
  }
  findings_ = std::move(read.warnings);
  for (auto& marker : read.metadata.markers) cues_.push_back(CuePoint{marker.frame, std::move(marker.label)});
  // A sampler chunk stores a loop's last sample, an AIFF loop the sample after it.
  const bool lastStored = read.container != tools::Container::Aiff && read.container != tools::Container::Unknown;
  for (const auto& loop : read.metadata.loops) {
    loops_.push_back(SampleLoop{loop.start, loop.end, lastStored ? loop.end - 1 : loop.end, loop.playCount,
                                loop.mode == tools::LoopMode::Forward});
  }
  texts_ = std::move(read.metadata.texts);
  comment_ = read.metadata.comment;
  return true;
}

std::size_t AudioInput::read(float* out, std::size_t maxFrames) {
  const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(maxFrames));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool AudioInput::rewind() { return sf_seek(file_, 0, SEEK_SET) == 0; }

}  // namespace voxmake
