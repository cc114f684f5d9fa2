// An audio file read through libsndfile, with its cue points, sampler loops and comment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "voxmake/source.h"

typedef struct sf_private_tag SNDFILE;

namespace voxmake {

class AudioInput : public Source {
 public:
  AudioInput() = default;
  ~AudioInput() override;
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // Opens `path`; false with `error` set (libsndfile's reason) when it cannot be read.
  bool open(const std::string& path, std::string& error);

  const std::string& comment() const { return comment_; }

  // Read in chunks counted in samples, so that a file of many channels takes no more memory
  // than a file of one.
  std::size_t read(float* out, std::size_t maxFrames) override;
  bool rewind() override;

 private:
  void readCues(const std::string& path);
  void readLoops();

  SNDFILE* file_ = nullptr;
  std::string comment_;
};

// The labels of a WAV file's cue points (its LIST/adtl/labl chunks) by cue point id, read from
// the file itself: libsndfile reads them only where they follow the cue chunk. Empty for a file
// that is not RIFF WAVE or has none.
std::map<std::uint32_t, std::string> readWavCueLabels(const std::string& path);

}  // namespace voxmake
