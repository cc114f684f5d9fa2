// Writes the voice files and audio files that the web page's tests open, each made by the test
// kit's builder, into the folder named on the command line. The tests run the native programs on
// the same files and compare what the page gives with what they print and write.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/voice_format.h"
#include "tests/data/voice_file.h"

namespace {

using namespace fixtures;

std::string tone(std::size_t count, double periodSamples) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const double v = 128 + 90 * std::sin(2 * M_PI * static_cast<double>(i) / periodSamples);
    bytes[i] = static_cast<char>(static_cast<int>(std::lround(v)));
  }
  return bytes;
}

std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out.push_back('\0');
  return out;
}

// An unsigned 8-bit mono WAV file with cue points (labelled), a sampler loop and the data.
std::string u8Wav(std::uint32_t rateHz, const std::string& samples,
                  const std::vector<std::pair<std::uint32_t, std::string>>& cues,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& loops) {
  std::string fmt = le16(1) + le16(1) + le32(rateHz) + le32(rateHz) + le16(1) + le16(8);
  std::string body = "WAVE" + chunk("fmt ", fmt) + chunk("data", samples);
  if (!cues.empty()) {
    std::string cue = le32(static_cast<std::uint32_t>(cues.size()));
    std::string labels = "adtl";
    for (std::size_t i = 0; i < cues.size(); ++i) {
      const auto id = static_cast<std::uint32_t>(i + 1);
      cue += le32(id) + le32(cues[i].first) + "data" + le32(0) + le32(0) + le32(cues[i].first);
      labels += chunk("labl", le32(id) + cues[i].second + std::string(1, '\0'));
    }
    body += chunk("cue ", cue) + chunk("LIST", labels);
  }
  if (!loops.empty()) {
    std::string smpl = le32(0) + le32(0) + le32(1000000000u / rateHz) + le32(60) + le32(0) + le32(0) +
                       le32(0) + le32(static_cast<std::uint32_t>(loops.size())) + le32(0);
    for (std::size_t i = 0; i < loops.size(); ++i) {
      // The end is the last sample in the loop.
      smpl += le32(static_cast<std::uint32_t>(i)) + le32(0) + le32(loops[i].first) + le32(loops[i].second - 1) +
              le32(0) + le32(0);
    }
    body += chunk("smpl", smpl);
  }
  return chunk("RIFF", body);
}

// `wav` with a LIST chunk at its end whose size runs 100 bytes past the file, the RIFF size grown
// to cover what is there.
std::string pastTheEnd(std::string wav) {
  const std::string list = "LIST" + le32(104) + "INFO";
  wav += list;
  const std::string size = le32(static_cast<std::uint32_t>(wav.size() - 8));
  wav.replace(4, 4, size);
  return wav;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_web_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::string voice = tone(3000, 40);
  const std::vector<std::pair<std::string, std::string>> files = {
      // Sound of one rate: every pack, silence, markers, texts, loops.
      {"plain.voc", voiceFile(newVoice(156, 0, voice))},
      {"adpcm4.voc", voiceFile(newVoice(156, 1, samples(1200)) + continueVoice(samples(800)))},
      {"adpcm26.voc", voiceFile(newVoice(156, 2, samples(900)))},
      {"adpcm2.voc", voiceFile(newVoice(156, 3, samples(700)))},
      {"markers.voc", voiceFile(ascii("made by the test kit") + newVoice(156, 0, tone(1000, 25)) + marker(1) +
                                silence(2000, 156) + marker(2) + repeatBegin(2) + newVoice(156, 0, tone(500, 10)) +
                                repeatEnd() + marker(3) + continueVoice(tone(400, 50)))},
      {"endless.voc", voiceFile(newVoice(156, 0, tone(800, 30)) + marker(5) + repeatBegin(vox::endlessRepeat) +
                                newVoice(156, 0, tone(1000, 20)) + repeatEnd() + marker(6) +
                                newVoice(156, 0, tone(600, 60)))},
      {"stereo16.voc", voiceFile(newVoiceHead(22050, 16, 2, 4, samples(4000)))},
      {"alaw.voc", voiceFile(newVoiceHead(8000, 8, 1, 6, samples(2000)) + newVoiceHead(8000, 8, 1, 7, samples(2000)))},
      {"extended.voc", voiceFile(extendedVoice(0xD2F0, 0, 1) + newVoice(0, 0, samples(4000)))},
      {"dos-text.voc", voiceFile(ascii("caf\x82 \x9c 5") + newVoice(156, 0, tone(500, 20)) + ascii("second") + marker(9))},
      {"two-rates.voc", voiceFile(newVoice(156, 0, voice) + newVoice(206, 0, tone(1000, 10)))},
      // Damaged files, each with its own finding.
      {"cut-short.voc", headerTemplate() + newVoice(156, 0, voice).substr(0, 1500)},
      {"not-eof.voc", voiceFile(newVoice(156, 0, samples(300))) + "garbage"},
      {"bad-id.voc", headerWithCheck(0x010A, 0x1234) + newVoice(156, 0, samples(300)) + terminator()},
      {"nested.voc", voiceFile(repeatBegin(1) + repeatBegin(1) + newVoice(156, 0, samples(300)) + repeatEnd() +
                               repeatEnd())},
      {"tiny.voc", headerTemplate()},
      {"empty.voc", ""},
      // Audio for the maker: 8-bit samples at rates a time constant codes exactly.
      {"tone8000.wav", u8Wav(8000, tone(6000, 32), {}, {})},
      {"cues10000.wav", u8Wav(10000, tone(9000, 45), {{1000, "7"}, {2500, "intro"}, {7000, "12"}}, {{3000, 6000}})},
      // A list chunk that claims more bytes than the file has left.
      {"chunk-past-end.wav", pastTheEnd(u8Wav(8000, tone(800, 32), {}, {}))},
  };
  for (const auto& [name, bytes] : files) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "write_web_fixtures: %s: cannot write it\n", (folder / name).c_str());
      return 1;
    }
  }
  return 0;
}
