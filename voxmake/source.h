// What voxmake reads its sound from: an audio file through libsndfile, or a voice file through
// the block player. Either gives its rate, channels, length, points and texts before the sound,
// and the sound as interleaved floats (full scale +-1.0) a chunk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace voxmake {

struct CuePoint {
  std::uint64_t sample = 0;
  std::string label;  // empty when the file names none
};

struct SampleLoop {
  std::uint64_t start = 0;
  std::uint64_t end = 0;        // the first sample after the loop
  std::uint64_t shownEnd = 0;   // the end as the input gives it, for messages
  std::uint32_t playCount = 0;  // passes; 0: endless
  bool forward = true;          // backward and alternating loops are played forward here
};

class Source {
 public:
  virtual ~Source() = default;

  // The rate of the sound, exact where the file tells it exactly (a voice file's time constant).
  double rateHz() const { return rateHz_; }
  // True when the rate is one a time constant codes, so that no rounding of it is in question.
  bool rateExact() const { return rateExact_; }
  int channels() const { return channels_; }
  std::uint64_t frames() const { return frames_; }
  const std::vector<CuePoint>& cues() const { return cues_; }
  const std::vector<SampleLoop>& loops() const { return loops_; }
  // Each its own text block in the voice file made.
  const std::vector<std::string>& texts() const { return texts_; }
  // Messages about the input found while it was opened, for warnings.
  const std::vector<std::string>& findings() const { return findings_; }

  // Up to `maxFrames` frames into `out` (room for maxFrames * channels()); 0 at the end.
  virtual std::size_t read(float* out, std::size_t maxFrames) = 0;
  // Back to the first frame, for a second pass; false when the input cannot go back.
  virtual bool rewind() = 0;
  // Whether another program cut the file short while it was read (what came after the cut is
  // no sound of it).
  virtual bool cutShort() const { return false; }

 protected:
  double rateHz_ = 0;
  bool rateExact_ = false;
  int channels_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<CuePoint> cues_;
  std::vector<SampleLoop> loops_;
  std::vector<std::string> texts_;
  std::vector<std::string> findings_;
};

}  // namespace voxmake
