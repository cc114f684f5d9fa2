// A voice file as voxmake's input: played through the driver's block player, as the driver
// plays it, with every repeat loop played once and kept as a loop with its count, its markers
// kept as cue points (the value as the label) and its text blocks as texts.
//
// The sound comes out as the renderer writes it: when the sound blocks share one rate (to the
// hertz), at that rate exactly, frame for frame, a silence at another rate lasting its own
// time; otherwise through the driver's resampler at the highest of their rates, to the hertz.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/block_player.h"
#include "sound/stretch_time.h"
#include "sound/resampling/stretch_mixer.h"
#include "tools/mapped_file.h"
#include "voxmake/source.h"

namespace voxmake {

// Whether `bytes` (the first `size` bytes of a file of `fileSize` bytes) start a voice file
// as the checker judges one: a header and at least one byte more, whose check word belongs to
// its version. The identification text may be anything.
bool isVoiceFile(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize);
// The same for the file at `path`; false when it cannot be read.
bool isVoiceFile(const std::string& path);
// For a file at `path` that is laid out as a voice file (a header whose identification text
// ends as a voice file's, with the 1Ah byte, or a name that ends in .voc) but is no voice file:
// what the checker finds wrong with its header, in the renderer's words. Empty otherwise.
std::string voiceHeaderFault(const std::string& path);

class VoiceSource : public Source {
 public:
  VoiceSource() = default;
  ~VoiceSource() override;

  // Maps and walks `path`; a failure when it cannot be read or played.
  tools::Result<void> open(const std::string& path);

  std::size_t read(float* out, std::size_t maxFrames) override;
  bool rewind() override;

  // Whether the sound blocks' rates differ, so that the sound comes through the resampler.
  bool resampled() const { return resampled_; }
  bool cutShort() const override { return file_.cutShort(); }

 private:
  void walkTexts();
  void plan();
  void startPlaying();
  std::size_t readOneRate(float* out, std::size_t maxFrames);
  std::size_t readResampled(float* out, std::size_t maxFrames);
  void releasePages();

  tools::MappedFile file_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t dataOffset_ = 0;
  bool resampled_ = false;
  double timeBaseHz_ = 0;  // without resampling: the rate that silences are counted in

  // The walk that gives the sound.
  std::unique_ptr<sound::BlockPlayer> player_;
  std::unique_ptr<sound::StretchMixer> resampler_;
  std::vector<std::int16_t> chunk_;
  std::uint64_t zerosDue_ = 0;  // silence still to be given
  sound::SilenceTime silence_;
  std::uint64_t silenceGiven_ = 0;  // frames of silence given so far
  std::uint64_t given_ = 0;
  std::uint64_t sinceRelease_ = 0;
};

}  // namespace voxmake
