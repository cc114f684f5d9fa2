// The input side: an audio file read through libsndfile, with its cue points, sampler loops
// and comment, and its sound made into the voice file's 8-bit samples at the voice's rate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "voxmake/options.h"

typedef struct sf_private_tag SNDFILE;

namespace voxmake {

struct CuePoint {
  std::uint64_t sample = 0;
  std::string label;  // empty when the file names none
};

struct SampleLoop {
  std::uint64_t start = 0;
  std::uint64_t end = 0;        // the first sample after the loop
  std::uint32_t playCount = 0;  // 0: endless
  bool forward = true;          // backward and alternating loops are played forward here
};

class AudioInput {
 public:
  AudioInput() = default;
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // Opens `path`; false with `error` set (libsndfile's reason) when it cannot be read.
  bool open(const std::string& path, std::string& error);

  double rateHz() const { return rateHz_; }
  int channels() const { return channels_; }
  std::uint64_t frames() const { return frames_; }
  const std::vector<CuePoint>& cues() const { return cues_; }
  const std::vector<SampleLoop>& loops() const { return loops_; }
  const std::string& comment() const { return comment_; }

  // Reads the whole sound: one channel of it (or the mix), resampled through the tool set's
  // resampling step to `outputRateHz` when that differs from the input's, and rounded to
  // unsigned 8-bit samples without dither. `framesRead` tells how many input frames came (fewer
  // than frames() when the file ends early).
  std::vector<std::uint8_t> readVoiceSamples(Channel channel, double outputRateHz, std::uint64_t& framesRead);

 private:
  void readCues(const std::string& path);
  void readLoops();

  SNDFILE* file_ = nullptr;
  double rateHz_ = 0;
  int channels_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<CuePoint> cues_;
  std::vector<SampleLoop> loops_;
  std::string comment_;
};

// One sample of the voice file for a sample at full scale +-1.0: rounded, clipped to 0..255.
std::uint8_t voiceSample(float value);

// The labels of a WAV file's cue points (its LIST/adtl/labl chunks) by cue point id, read from
// the file itself: libsndfile reads them only where they follow the cue chunk. Empty for a file
// that is not RIFF WAVE or has none.
std::map<std::uint32_t, std::string> readWavCueLabels(const std::string& path);

}  // namespace voxmake
