// An audio file read through libsndfile, with its cue points, sampler loops and texts: read by
// the tools' metadata unit for RIFF and AIFF files, whose chunks it checks before libsndfile
// sees them; from the Vorbis comments of FLAC (libFLAC) and Ogg Vorbis (libvorbisfile) files;
// libsndfile's comment for the other formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/result.h"
#include "voxmake/source.h"

typedef struct sf_private_tag SNDFILE;

namespace voxmake {

class AudioInput : public Source {
 public:
  AudioInput() = default;
  ~AudioInput() override;
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // Opens `path`; a failure when it cannot be read: a chunk that runs past the end of what
  // holds it ("byte N: ..."), or libsndfile's reason.
  tools::Result<void> open(const std::string& path);

  const std::string& comment() const { return comment_; }

  // Read in chunks counted in samples, so that a file of many channels takes no more memory
  // than a file of one.
  std::size_t read(float* out, std::size_t maxFrames) override;
  bool rewind() override;

 private:
  int fd_ = -1;  // read by the metadata walk, libsndfile and the comment readers alike
  SNDFILE* file_ = nullptr;
  std::string comment_;
};

}  // namespace voxmake
