#include "voxmake/audio_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "common/voice_format.h"

namespace voxmake {

namespace {

// A file may claim any number of cue points; more than this are not read.
constexpr std::uint32_t mostCues = 100000;

}  // namespace

AudioInput::~AudioInput() {
  if (file_ != nullptr) sf_close(file_);
}

bool AudioInput::open(const std::string& path, std::string& error) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (file_ == nullptr) {
    error = sf_strerror(nullptr);
    return false;
  }
  rateHz_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  if (const char* comment = sf_get_string(file_, SF_STR_COMMENT)) comment_ = comment;
  if (!comment_.empty()) texts_.push_back(comment_);
  readCues(path);
  readLoops();
  return true;
}

void AudioInput::readCues(const std::string& path) {
  std::uint32_t count = 0;
  if (sf_command(file_, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_FALSE || count == 0) return;
  count = std::min(count, mostCues);
  // SF_CUES is a count followed by as many points as the caller makes room for.
  static_assert(sizeof(SF_CUE_POINT) % sizeof(std::uint32_t) == 0);
  std::vector<std::uint32_t> room(1 + count * (sizeof(SF_CUE_POINT) / sizeof(std::uint32_t)));
  const int size = static_cast<int>(room.size() * sizeof(std::uint32_t));
  if (sf_command(file_, SFC_GET_CUE, room.data(), size) == SF_FALSE) return;
  const auto* points = reinterpret_cast<const SF_CUE_POINT*>(room.data() + 1);
  const std::uint32_t got = std::min(room[0], count);
  const auto labels = readWavCueLabels(path);
  for (std::uint32_t i = 0; i < got; ++i) {
    CuePoint cue;
    cue.sample = points[i].sample_offset;
    cue.label.assign(points[i].name, strnlen(points[i].name, sizeof points[i].name));
    if (cue.label.empty()) {
      if (auto found = labels.find(static_cast<std::uint32_t>(points[i].indx)); found != labels.end()) {
        cue.label = found->second;
      }
    }
    cues_.push_back(cue);
  }
}

void AudioInput::readLoops() {
  SF_INSTRUMENT instrument{};
  if (sf_command(file_, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_FALSE) return;
  const int count = std::clamp(instrument.loop_count, 0, 16);
  for (int i = 0; i < count; ++i) {
    const auto& loop = instrument.loops[i];
    if (loop.mode == SF_LOOP_NONE) continue;
    // libsndfile gives the end as the sample after the loop's last.
    loops_.push_back(SampleLoop{loop.start, loop.end, loop.end - 1, loop.count, loop.mode == SF_LOOP_FORWARD});
  }
}

std::size_t AudioInput::read(float* out, std::size_t maxFrames) {
  const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(maxFrames));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool AudioInput::rewind() { return sf_seek(file_, 0, SEEK_SET) == 0; }

std::map<std::uint32_t, std::string> readWavCueLabels(const std::string& path) {
  std::map<std::uint32_t, std::string> labels;
  std::ifstream file(path, std::ios::binary);
  std::uint8_t head[12];
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return labels;
  if (std::string(reinterpret_cast<char*>(head), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(head) + 8, 4) != "WAVE") {
    return labels;
  }
  // Chunks: a four-letter id, a 32-bit size, the body, a pad byte after an odd size.
  std::uint8_t chunk[8];
  while (file.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
    const std::string id(reinterpret_cast<char*>(chunk), 4);
    const std::uint32_t size = vox::readLe32(chunk + 4);
    const std::streamoff next = static_cast<std::streamoff>(file.tellg()) + size + (size & 1);
    if (id == "LIST" && size >= 4 && size <= (1u << 24)) {
      std::string body(size, '\0');
      if (!file.read(body.data(), size)) break;
      for (std::size_t at = 4; body.compare(0, 4, "adtl") == 0 && at + 8 <= body.size();) {
        const auto* sub = reinterpret_cast<const std::uint8_t*>(body.data() + at);
        const std::uint32_t subSize = vox::readLe32(sub + 4);
        if (subSize > body.size() - at - 8) break;
        if (body.compare(at, 4, "labl") == 0 && subSize >= 4) {
          const std::string text = body.substr(at + 12, subSize - 4);
          labels[vox::readLe32(sub + 8)] = text.substr(0, text.find('\0'));
        }
        at += 8 + subSize + (subSize & 1);
      }
    }
    file.seekg(next);
    if (!file) break;
  }
  return labels;
}

}  // namespace voxmake
