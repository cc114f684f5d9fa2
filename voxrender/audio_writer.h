// Writes a render into a temporary file beside the output, renamed over the output only when
// all of it was written: a failed render leaves no partial file, and an old output stays as it
// was. WAV and AIFF are written through libsndfile, and their markers, loops and texts then
// added as chunks by the tools' metadata unit (cue points with labels, sampler loops with play
// counts, each text apart); FLAC and Ogg Vorbis through libFLAC and libvorbis, with the same
// items as Vorbis comments.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/output_file.h"
#include "tools/result.h"
#include "tools/riff_metadata.h"
#include "voxrender/output_formats.h"
#include "voxrender/render_plan.h"
#include "voxrender/stream_encoders.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace voxrender {

struct OutputLayout {
  int rateHz = 0;
  int channels = 1;
  std::vector<MarkerPoint> cues;
  std::vector<LoopSpan> loops;  // sampler loops: endless, or played count + 1 times
  std::string comment;
  // Each text of its own where the format keeps several; none: the comment alone.
  std::vector<std::string> texts;
  // The frames to be written, when known: a WAV file written into a pipe gives them first.
  std::optional<std::uint64_t> frames;
};

class AudioWriter {
 public:
  AudioWriter() = default;
  ~AudioWriter();  // an output not committed is removed
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Creates the temporary file and opens it for `layout` ("-": standard output). A failure
  // removes what was made; the writer is done then.
  tools::Result<void> open(const std::string& path, OutputFormat format, const OutputLayout& layout);
  // Interleaved frames of the layout's channel count.
  tools::Result<void> write(const std::int16_t* samples, std::size_t frames);
  tools::Result<void> writeSilence(std::uint64_t frames);
  // Closes the file, adds the labels and renames it over the output.
  tools::Result<void> commit();
  // What the format could not keep of the layout, one sentence each.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  // Removes what was made and says why.
  tools::Failure fail(const std::string& what);
  // "cannot write: " and the system's reason for the write that failed, or libsndfile's text
  // when no write did.
  std::string writeFailure(const char* libraryText) const;
  tools::Result<void> appendMetadata();
  tools::Result<void> openWavStream();
  void discard();

  tools::OutputFile output_;
  OutputFormat format_ = OutputFormat::Wav;
  OutputLayout layout_;
  sf_private_tag* file_ = nullptr;
  std::unique_ptr<StreamEncoder> encoder_;  // FLAC and Ogg Vorbis, in place of file_
  std::vector<std::string> warnings_;
  // A WAV file written in order into an output that cannot be sought: its chunks after the
  // samples, and the frames written so far.
  bool wavStream_ = false;
  std::vector<std::uint8_t> trailingChunks_;
  std::uint64_t streamedFrames_ = 0;
};

}  // namespace voxrender
