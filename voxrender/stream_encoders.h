// FLAC and Ogg Vorbis written through their own libraries (libFLAC, libvorbis), so that their
// Vorbis comments can hold the markers, loops and texts (see tools/riff_metadata.h): libsndfile
// writes one comment only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tools {
class OutputFile;
}

namespace voxrender {

class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;
  // Interleaved 16-bit frames. False with error() set.
  virtual bool write(const std::int16_t* samples, std::size_t frames) = 0;
  // Ends the stream (and, for FLAC, fills in its head). False with error() set.
  virtual bool finish() = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Each encoder writes into `output`, which must outlive it. None, with `error` set, when the
// library cannot encode the rate or the channels. `totalFrames`, when known (0: not), goes into
// a FLAC stream's head, which an output that cannot be sought gets no second chance to fill.
std::unique_ptr<StreamEncoder> makeFlacEncoder(tools::OutputFile& output, int rateHz, int channels,
                                               const std::vector<std::string>& comments, std::string& error,
                                               std::uint64_t totalFrames = 0);
std::unique_ptr<StreamEncoder> makeVorbisEncoder(tools::OutputFile& output, int rateHz, int channels,
                                                 const std::vector<std::string>& comments, std::string& error);

}  // namespace voxrender
