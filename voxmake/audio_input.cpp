#include "voxmake/audio_input.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/voice_format.h"
#include "pcmaudio/resample_step.h"

namespace voxmake {

namespace {

constexpr sf_count_t chunkFrames = 65536;

// The resampler's filter would spread a sample that is no number, or infinite, over its
// neighbours; such a sample is taken as silence.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// The one channel kept of each frame of `in`.
void keepChannel(const float* in, sf_count_t frames, int channels, Channel channel, float* out) {
  const int picked = channels == 1 || channel != Channel::Right ? 0 : 1;
  for (sf_count_t i = 0; i < frames; ++i) {
    const float* frame = in + i * channels;
    if (channel == Channel::Mix && channels > 1) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += finite(frame[c]);
      out[i] = sum / static_cast<float>(channels);
    } else {
      out[i] = finite(frame[picked]);
    }
  }
}

void appendVoiceSamples(const std::vector<float>& in, std::vector<std::uint8_t>& out) {
  for (float v : in) out.push_back(voiceSample(v));
}

}  // namespace

std::uint8_t voiceSample(float value) {
  // A float file may hold anything: what lies beyond full scale clips, and what is no number
  // is silence.
  const double bounded = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), -2.0, 2.0);
  const long level = std::lround(bounded * 128.0) + 128;
  return static_cast<std::uint8_t>(std::clamp(level, 0L, 255L));
}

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
  warnings_ = std::move(read.warnings);
  if (read.container != tools::Container::Unknown) {
    cues_ = std::move(read.metadata.markers);
    loops_ = std::move(read.metadata.loops);
    texts_ = std::move(read.metadata.texts);
  } else if (const char* comment = sf_get_string(file_, SF_STR_COMMENT); comment != nullptr && *comment != 0) {
    texts_.push_back(comment);
  }
  return true;
}

std::vector<std::uint8_t> AudioInput::readVoiceSamples(Channel channel, double outputRateHz,
                                                       std::uint64_t& framesRead) {
  std::vector<std::uint8_t> out;
  const bool resampling = outputRateHz != rateHz_;
  // A count that the file only claims is trusted as far as a guess of the room needed.
  const double expected = std::ceil(static_cast<double>(frames_) * (outputRateHz / rateHz_));
  out.reserve(static_cast<std::size_t>(std::min(expected, 1073741824.0)) + 16);
  std::optional<pcmaudio::ResampleStep> step;
  if (resampling) step.emplace(rateHz_, outputRateHz, 1);
  std::vector<float> in(static_cast<std::size_t>(chunkFrames * channels_));
  std::vector<float> mono(static_cast<std::size_t>(chunkFrames));
  std::vector<float> resampled;
  framesRead = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file_, in.data(), chunkFrames);
    if (got <= 0) break;
    framesRead += static_cast<std::uint64_t>(got);
    keepChannel(in.data(), got, channels_, channel, mono.data());
    if (!resampling) {
      mono.resize(static_cast<std::size_t>(got));
      appendVoiceSamples(mono, out);
      mono.resize(static_cast<std::size_t>(chunkFrames));
      continue;
    }
    resampled.clear();
    step->process(mono.data(), static_cast<std::size_t>(got), resampled);
    appendVoiceSamples(resampled, out);
  }
  if (resampling) {
    resampled.clear();
    step->flush(resampled);
    appendVoiceSamples(resampled, out);
  }
  return out;
}

}  // namespace voxmake
