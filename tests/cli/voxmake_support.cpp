#include "tests/cli/voxmake_support.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "common/voice_format.h"
#include "pcmaudio/block_player.h"
#include "pcmaudio/resample_step.h"
#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"

namespace voxmake_test {

namespace {

std::string labelChunks(const std::vector<Cue>& cues) {
  std::string body = "adtl";
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].label.empty()) continue;
    std::string text = fixtures::le32(static_cast<std::uint32_t>(i + 1)) + cues[i].label + '\0';
    const auto size = static_cast<std::uint32_t>(text.size());
    if (text.size() % 2 != 0) text += '\0';
    body += "labl" + fixtures::le32(size) + text;
  }
  return "LIST" + fixtures::le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Puts the label chunk into a RIFF file: at the end, or before its cue chunk.
void addLabels(const std::filesystem::path& path, const std::vector<Cue>& cues, bool beforeCues) {
  std::string file = fixtures::readFile(path);
  const std::string chunk = labelChunks(cues);
  const std::size_t at = beforeCues ? file.find("cue ") : file.size();
  if (at == std::string::npos) throw std::runtime_error("no cue chunk in " + path.string());
  file.insert(at, chunk);
  const std::string riffSize = fixtures::le32(static_cast<std::uint32_t>(file.size() - 8));
  file.replace(4, 4, riffSize);
  fixtures::writeFile(path, file);
}

}  // namespace

void writeAudio(const std::filesystem::path& path, const AudioSpec& audio) {
  SF_INFO info{};
  info.samplerate = audio.rateHz;
  info.channels = audio.channels;
  info.format = audio.format != 0 ? audio.format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  if (!audio.cues.empty()) {
    SF_CUES cues{};
    cues.cue_count = static_cast<std::uint32_t>(audio.cues.size());
    for (std::size_t i = 0; i < audio.cues.size(); ++i) {
      auto& point = cues.cue_points[i];
      point.indx = static_cast<std::int32_t>(i + 1);
      point.position = audio.cues[i].sample;
      point.fcc_chunk = 0x61746164;  // "data"
      point.sample_offset = audio.cues[i].sample;
    }
    sf_command(file, SFC_SET_CUE, &cues, sizeof cues);
  }
  if (!audio.loops.empty()) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_hi = 127;
    instrument.key_hi = 127;
    instrument.loop_count = static_cast<int>(audio.loops.size());
    for (std::size_t i = 0; i < audio.loops.size(); ++i) {
      instrument.loops[i].mode = SF_LOOP_FORWARD;
      instrument.loops[i].start = audio.loops[i].start;
      instrument.loops[i].end = audio.loops[i].end;
      instrument.loops[i].count = audio.loops[i].playCount;
    }
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  if (!audio.comment.empty()) sf_set_string(file, SF_STR_COMMENT, audio.comment.c_str());
  const auto frames = static_cast<sf_count_t>(audio.frames.size() / static_cast<std::size_t>(audio.channels));
  if (sf_writef_short(file, audio.frames.data(), frames) != frames) {
    sf_close(file);
    throw std::runtime_error("cannot write the frames of " + path.string());
  }
  sf_close(file);
  const bool labelled =
      std::any_of(audio.cues.begin(), audio.cues.end(), [](const Cue& c) { return !c.label.empty(); });
  if (labelled) addLabels(path, audio.cues, audio.labelsBeforeCues);
}

std::vector<std::int16_t> tone(std::size_t frames, int rateHz, double hz, double level) {
  std::vector<std::int16_t> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rateHz;
    const double v =
        level * std::sin(2 * std::numbers::pi * hz * t) + 0.1 * std::sin(2 * std::numbers::pi * 3.7 * hz * t);
    out[i] = static_cast<std::int16_t>(std::lround(v * 32767));
  }
  return out;
}

std::vector<Block> blocksOf(const std::string& file) {
  std::vector<Block> blocks;
  if (file.size() < vox::headerSize) throw std::runtime_error("shorter than a header");
  std::size_t at =
      vox::readLe16(reinterpret_cast<const std::uint8_t*>(file.data()) + vox::headerField::dataOffset);
  while (at < file.size()) {
    Block block;
    block.offset = at;
    block.type = static_cast<std::uint8_t>(file[at]);
    if (block.type == 0) {
      blocks.push_back(block);
      return blocks;
    }
    if (file.size() - at < vox::blockHeadSize) throw std::runtime_error("a block head past the end");
    const std::uint32_t length = vox::readLe24(reinterpret_cast<const std::uint8_t*>(file.data()) + at + 1);
    if (file.size() - at - vox::blockHeadSize < length) throw std::runtime_error("a block past the end");
    block.body = file.substr(at + vox::blockHeadSize, length);
    blocks.push_back(block);
    at += vox::blockHeadSize + length;
  }
  throw std::runtime_error("no terminator");
}

Played play(const std::string& file) {
  Played played;
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  pcmaudio::BlockPlayer player(bytes.data() + first, bytes.size() - first, [&](std::uint16_t value) {
    played.markers.push_back({played.samples.size(), value});
  });
  std::int16_t buffer[1024];
  pcmaudio::Stretch stretch;
  for (;;) {
    const std::size_t got = player.read(buffer, 512, stretch);
    if (got == 0 && player.ended()) break;
    // One pass of each loop, however many it asks for.
    if (player.inLoop()) player.requestEnd();
    if (played.rates.empty() || played.rates.back() != stretch.rateHz) played.rates.push_back(stretch.rateHz);
    for (std::size_t i = 0; i < got * static_cast<std::size_t>(stretch.channels); ++i) {
      played.samples.push_back(static_cast<std::uint8_t>(buffer[i] / 256 + 128));
    }
  }
  return played;
}

std::vector<std::uint8_t> expectedSamples(const AudioSpec& audio, double rateHz, int channel) {
  std::vector<float> mono;
  const std::size_t frames = audio.frames.size() / static_cast<std::size_t>(audio.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < audio.channels; ++c) {
      // libsndfile reads a 16-bit sample s as s / 32768.
      const float stored = static_cast<float>(audio.frames[i * audio.channels + c]) / 32768.0f;
      if (channel < 0 || channel == c) sum += stored;
    }
    mono.push_back(channel < 0 ? sum / static_cast<float>(audio.channels) : sum);
  }
  if (rateHz != audio.rateHz) mono = pcmaudio::resample(mono, 1, audio.rateHz, rateHz);
  std::vector<std::uint8_t> out;
  for (float v : mono) {
    out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L)));
  }
  return out;
}

Heard hear(const std::string& file, double rateHz) {
  Heard heard;
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  pcmaudio::BlockPlayer player(bytes.data() + first, bytes.size() - first,
                               [&](std::uint16_t value) { heard.markers.push_back({heard.samples.size(), value}); });
  player.setLoopHandler([&](const pcmaudio::LoopEvent& e) {
    if (e.kind == pcmaudio::LoopEvent::Kind::Begin) player.requestEnd();
  });
  std::int16_t buffer[1024];
  pcmaudio::Stretch stretch;
  while (!player.ended()) {
    const std::size_t got = player.read(buffer, 512, stretch);
    if (got == 0) continue;
    if (stretch.silence) {
      heard.samples.insert(heard.samples.end(), static_cast<std::size_t>(std::lround(got * rateHz / stretch.rateHz)),
                           128);
      continue;
    }
    if (heard.rates.empty() || heard.rates.back() != stretch.rateHz) heard.rates.push_back(stretch.rateHz);
    for (std::size_t i = 0; i < got; ++i) {
      float value = buffer[i * stretch.channels] / 32768.0f;
      if (stretch.channels == 2) value = (value + buffer[i * 2 + 1] / 32768.0f) / 2;
      heard.samples.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(value * 128.0f) + 128, 0L, 255L)));
    }
  }
  return heard;
}

std::vector<LoopSeen> loopsOf(const std::string& file) {
  std::vector<LoopSeen> loops;
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  std::size_t frames = 0;
  pcmaudio::BlockPlayer player(bytes.data() + first, bytes.size() - first, {});
  player.setLoopHandler([&](const pcmaudio::LoopEvent& e) {
    if (e.kind == pcmaudio::LoopEvent::Kind::Begin) {
      player.requestEnd();
      loops.push_back({e.count, frames, frames});
    }
    if (e.kind == pcmaudio::LoopEvent::Kind::End) loops.back().end = frames;
  });
  pcmaudio::Stretch stretch;
  while (!player.ended()) frames += player.skip(4096, stretch);
  return loops;
}

std::vector<std::string> textsOf(const std::string& file) {
  std::vector<std::string> texts;
  for (const auto& block : blocksOf(file)) {
    if (block.type == static_cast<std::uint8_t>(vox::BlockType::Ascii))
      texts.push_back(block.body.substr(0, block.body.find('\0')));
  }
  return texts;
}

}  // namespace voxmake_test
