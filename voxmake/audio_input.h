// The input side: an audio file read through libsndfile, with its cue points, sampler loops
// and texts (read by the tools' metadata unit for RIFF and AIFF files, whose chunks it checks
// before libsndfile sees them), and its sound made into the voice file's 8-bit samples at the
// voice's rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/riff_metadata.h"
#include "voxmake/options.h"

typedef struct sf_private_tag SNDFILE;

namespace voxmake {

using CuePoint = tools::Marker;
using SampleLoop = tools::Loop;  // backward and alternating loops are played forward here

class AudioInput {
 public:
  AudioInput() = default;
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // Opens `path`; false with `error` set when it cannot be read: a chunk that runs past the end
  // of its file, or libsndfile's reason.
  bool open(const std::string& path, std::string& error);

  double rateHz() const { return rateHz_; }
  int channels() const { return channels_; }
  std::uint64_t frames() const { return frames_; }
  const std::vector<CuePoint>& cues() const { return cues_; }
  const std::vector<SampleLoop>& loops() const { return loops_; }
  // The texts in the file's order: each comment or annotation of its own.
  const std::vector<std::string>& texts() const { return texts_; }
  // What the file holds and cannot be kept, one sentence each.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Reads the whole sound: one channel of it (or the mix), resampled through the tool set's
  // resampling step to `outputRateHz` when that differs from the input's, and rounded to
  // unsigned 8-bit samples without dither. `framesRead` tells how many input frames came (fewer
  // than frames() when the file ends early).
  std::vector<std::uint8_t> readVoiceSamples(Channel channel, double outputRateHz, std::uint64_t& framesRead);

 private:

  SNDFILE* file_ = nullptr;
  double rateHz_ = 0;
  int channels_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<CuePoint> cues_;
  std::vector<SampleLoop> loops_;
  std::vector<std::string> texts_;
  std::vector<std::string> warnings_;
};

// One sample of the voice file for a sample at full scale +-1.0: rounded, clipped to 0..255.
std::uint8_t voiceSample(float value);

}  // namespace voxmake
