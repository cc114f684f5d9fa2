// What the whole-program fault tests of the modern tools share: the names a folder holds, the
// hidden ones (the tools' temporary files), and small inputs of both tools.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/voxmake_support.h"
#include "tests/data/voice_file.h"

namespace tool_faults {

using namespace fixtures;

inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Hidden names: the tools' temporary files.
inline std::vector<std::string> hiddenIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& name : namesIn(dir)) {
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// A voice file with a text, a marker and a sound of `count` samples at 10 kHz.
inline std::string voice(std::size_t count = 4000) {
  return voiceFile(ascii("a text") + marker(7) + newVoice(0x9C, 0, count));
}

inline void writeWav(const std::filesystem::path& path, std::size_t frames = 8000) {
  voxmake_test::AudioSpec audio;
  audio.rateHz = 8000;
  audio.frames = voxmake_test::tone(frames, 8000);
  voxmake_test::writeAudio(path, audio);
}

}  // namespace tool_faults
