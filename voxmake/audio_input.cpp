#include "voxmake/audio_input.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/riff_metadata.h"

namespace voxmake {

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
    if (!comment_.empty()) texts_.push_back(comment_);
    return true;
  }
  findings_ = std::move(read.warnings);
  for (auto& marker : read.metadata.markers) cues_.push_back(CuePoint{marker.frame, std::move(marker.label)});
  // A sampler chunk stores a loop's last sample, an AIFF loop the sample after it.
  const bool lastStored = read.container != tools::Container::Aiff;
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
