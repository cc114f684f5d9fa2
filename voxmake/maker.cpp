#include "voxmake/maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/program.h"
#include "tools/interrupt.h"
#include "tools/output_file.h"
#include "voxmake/audio_input.h"
#include "voxmake/options.h"
#include "voxmake/voice_writer.h"

#ifndef VOXMAKE_VERSION
#define VOXMAKE_VERSION "unknown"
#endif

namespace voxmake {

namespace {

constexpr const char* programName = "voxmake";
// The identification text that --id-from copies: the header's magic without its 1Ah.
constexpr std::size_t idBytes = 19;

class Run {
 public:
  explicit Run(const Options& options) : options_(options) {}
  int make();

 private:
  void say(const std::string& file, const std::string& what) const {
    std::fprintf(stderr, "%s: %s: %s\n", programName, file.c_str(), what.c_str());
  }
  void warn(const std::string& file, const std::string& what) {
    say(file, "warning: " + what);
    warned_ = true;
  }
  bool readIdentification(VoicePlan& plan);
  bool pickRate(const AudioInput& input, std::uint8_t& timeConstant);
  bool checkCuesAndLoops(const AudioInput& input);
  void placeMarkers(const AudioInput& input, double scale, std::uint64_t length, VoicePlan& plan);
  void placeLoops(const AudioInput& input, double scale, std::uint64_t length, VoicePlan& plan);
  // Made before the work, so that an output that cannot be made is found before it.
  bool createOutput(tools::OutputFile& output);
  bool write(tools::OutputFile& output, const std::vector<std::uint8_t>& samples, const VoicePlan& plan);

  const Options& options_;
  bool warned_ = false;
};

std::string hertz(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", rate);
  std::string shown = text;
  // Whole rates without their ".00".
  if (shown.size() > 3 && shown.compare(shown.size() - 3, 3, ".00") == 0) shown.resize(shown.size() - 3);
  return shown + " Hz";
}

// A position at the input's rate as a sample at the voice's rate, as the resampling step places
// it, never past the end.
std::uint64_t scaled(std::uint64_t sample, double scale, std::uint64_t length) {
  return std::min<std::uint64_t>(length, static_cast<std::uint64_t>(std::llround(sample * scale)));
}

// A cue's label read as a marker value: a number from 1 to 65535, else none (0).
std::uint16_t labelValue(const std::string& label) {
  if (label.empty() || label.size() > 5) return 0;
  if (!std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const long value = std::stol(label);
  return value >= 1 && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

bool Run::readIdentification(VoicePlan& plan) {
  if (options_.idFrom.empty()) return true;
  std::ifstream file(options_.idFrom, std::ios::binary);
  char id[idBytes];
  if (!file) {
    say(options_.idFrom, "cannot open the file to copy the identification text from");
    return false;
  }
  if (!file.read(id, idBytes)) {
    say(options_.idFrom, "holds fewer than the 19 bytes of an identification text");
    return false;
  }
  std::copy(id, id + idBytes, plan.header.begin());
  return true;
}

bool Run::pickRate(const AudioInput& input, std::uint8_t& timeConstant) {
  const double asked = options_.rateHz.value_or(input.rateHz());
  const auto nearest = nearestTimeConstant(asked);
  if (!nearest) {
    say(options_.input,
        hertz(asked) + (options_.rateHz ? "" : " (the input's rate)") +
            " is outside the rates a time constant codes (3906 to 1000000 Hz); nothing was written");
    return false;
  }
  timeConstant = *nearest;
  if (aboveMadeFor(options_.format, timeConstant)) {
    const PackInfo& pack = packInfo(options_.format);
    const std::string what = hertz(timeConstantRate(timeConstant)) + " is above the " +
                             hertz(pack.madeForHz) + " that the card's " + std::string(pack.description) +
                             " was made for";
    if (options_.strict) {
      say(options_.output, what + "; nothing was written (--strict)");
      return false;
    }
    warn(options_.output, what);
  }
  return true;
}

bool Run::checkCuesAndLoops(const AudioInput& input) {
  const std::uint64_t frames = input.frames();
  for (std::size_t i = 0; i < input.cues().size(); ++i) {
    const auto& cue = input.cues()[i];
    if (cue.sample > frames) {
      say(options_.input, "cue point " + std::to_string(i + 1) + " at sample " + std::to_string(cue.sample) +
                              " is past the end (" + std::to_string(frames) +
                              " samples); nothing was written");
      return false;
    }
  }
  for (std::size_t i = 0; i < input.loops().size(); ++i) {
    const auto& loop = input.loops()[i];
    const std::string named = "loop " + std::to_string(i + 1) + " (samples " + std::to_string(loop.start) +
                              " to " + std::to_string(loop.end) + ")";
    if (loop.end > frames) {
      say(options_.input,
          named + " runs past the end (" + std::to_string(frames) + " samples); nothing was written");
      return false;
    }
    if (loop.start >= loop.end) {
      say(options_.input, named + " holds no sample; nothing was written");
      return false;
    }
  }
  return true;
}

void Run::placeMarkers(const AudioInput& input, double scale, std::uint64_t length, VoicePlan& plan) {
  for (std::size_t i = 0; i < input.cues().size(); ++i) {
    const auto& cue = input.cues()[i];
    const std::uint16_t labelled = labelValue(cue.label);
    // Unlabelled, a cue is numbered by its place among the cues, from 1.
    const auto value =
        labelled != 0 ? labelled : static_cast<std::uint16_t>(std::min<std::size_t>(i + 1, 0xFFFF));
    plan.markers.push_back({scaled(cue.sample, scale, length), value});
  }
  std::stable_sort(plan.markers.begin(), plan.markers.end(),
                   [](const Marker& a, const Marker& b) { return a.sample < b.sample; });
}

void Run::placeLoops(const AudioInput& input, double scale, std::uint64_t length, VoicePlan& plan) {
  std::vector<std::pair<SampleLoop, std::size_t>> loops;
  for (std::size_t i = 0; i < input.loops().size(); ++i) loops.push_back({input.loops()[i], i + 1});
  std::stable_sort(loops.begin(), loops.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  for (const auto& [loop, number] : loops) {
    const std::string named = "loop " + std::to_string(number);
    RepeatLoop repeat{scaled(loop.start, scale, length), scaled(loop.end, scale, length), vox::endlessRepeat};
    if (repeat.start >= repeat.end) {
      warn(options_.input, named + " is shorter than a sample at the voice's rate; it was left out");
      continue;
    }
    // Repeat loops do not nest: one that overlaps the loop before it is left out.
    if (!plan.loops.empty() && repeat.start < plan.loops.back().end) {
      warn(options_.input, named + " overlaps the loop before it; it was left out");
      continue;
    }
    if (!loop.forward) warn(options_.input, named + " is not a forward loop; it plays forward");
    // A play count of N is N passes: the repeat count is the passes after the first.
    if (loop.playCount > 0xFFFF) {
      warn(options_.input, named + " plays " + std::to_string(loop.playCount) +
                               " times, more than a repeat count holds; it plays 65535 times");
    }
    if (loop.playCount > 0)
      repeat.repeatCount = static_cast<std::uint16_t>(std::min<std::uint32_t>(loop.playCount, 0xFFFF) - 1);
    plan.loops.push_back(repeat);
  }
}

bool Run::createOutput(tools::OutputFile& output) {
  std::error_code unknown;
  if (std::filesystem::is_directory(options_.output, unknown)) {
    say(options_.output, "is a folder; nothing was written");
    return false;
  }
  std::string error;
  if (!output.create(options_.output, error)) {
    say(options_.output, "cannot create the output: " + error);
    return false;
  }
  return true;
}

bool Run::write(tools::OutputFile& output, const std::vector<std::uint8_t>& samples, const VoicePlan& plan) {
  std::string error;
  writeVoiceFile(samples, plan,
                 [&](const std::uint8_t* bytes, std::size_t size) { output.write(bytes, size); });
  if (!output.commit(error)) {
    say(options_.output, error + "; nothing was written");
    return false;
  }
  return true;
}

int Run::make() {
  VoicePlan plan;
  plan.format = options_.format;
  plan.blockBytes = options_.blockBytes;
  plan.greedy = options_.greedy;
  plan.silenceLevel = options_.silenceLevel;
  if (!readIdentification(plan)) return vox::exitStatus::notRun;
  AudioInput input;
  std::string error;
  if (!input.open(options_.input, error)) {
    say(options_.input, "cannot read it as audio: " + error);
    return vox::exitStatus::notRun;
  }
  if (tools::sameFile(options_.input, options_.output)) {
    say(options_.output, "is the input; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (!options_.idFrom.empty() && tools::sameFile(options_.idFrom, options_.output)) {
    say(options_.output, "would replace " + options_.idFrom +
                             ", which --id-from reads; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (input.frames() == 0) {
    say(options_.input, "holds no samples; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (!pickRate(input, plan.timeConstant) || !checkCuesAndLoops(input)) return vox::exitStatus::notRun;
  tools::OutputFile output;
  if (!createOutput(output)) return vox::exitStatus::notRun;
  const double rate = timeConstantRate(plan.timeConstant);
  std::uint64_t framesRead = 0;
  const auto samples = input.readVoiceSamples(options_.channel, rate, framesRead);
  if (framesRead < input.frames()) {
    warn(options_.input, "ended after " + std::to_string(framesRead) + " of its " +
                             std::to_string(input.frames()) + " samples");
  }
  if (samples.empty()) {
    say(options_.input, "is too short to give a sample at " + hertz(rate) + "; nothing was written");
    return vox::exitStatus::notRun;
  }
  const double scale = rate / input.rateHz();
  placeMarkers(input, scale, samples.size(), plan);
  placeLoops(input, scale, samples.size(), plan);
  if (!input.comment().empty()) plan.texts.push_back(input.comment());
  plan.texts.insert(plan.texts.end(), options_.texts.begin(), options_.texts.end());
  for (const auto& text : plan.texts) {
    if (text.size() > maxTextBytes)
      warn(options_.output, "a text was cut to the 16777214 bytes a block holds");
  }
  if (options_.silenceMs) {
    plan.leastSilence = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(*options_.silenceMs * rate / 1000)));
  }
  if (!write(output, samples, plan)) return vox::exitStatus::notRun;
  // The rate chosen, once there is a file made at it.
  std::printf("%s: rate %s, time constant %d (%s %s)\n", options_.output.c_str(), hertz(rate).c_str(),
              plan.timeConstant, options_.rateHz ? "asked" : "input",
              hertz(options_.rateHz.value_or(input.rateHz())).c_str());
  return warned_ ? vox::exitStatus::reported : vox::exitStatus::clean;
}

}  // namespace

int voxmakeMain(int argc, char** argv) {
  Options options;
  std::string error;
  switch (parseOptions(argc, argv, options, error)) {
    case Parsed::Help: std::fputs(usageText, stdout); return vox::exitStatus::clean;
    case Parsed::Version:
      std::printf("voxmake (resonant-voice-tools) %s\n", VOXMAKE_VERSION);
      return vox::exitStatus::clean;
    case Parsed::UsageError:
      std::fprintf(stderr, "%s: %s\nTry 'voxmake --help' for more information.\n", programName,
                   error.c_str());
      return vox::exitStatus::notRun;
    case Parsed::Run: break;
  }
  tools::readFileModeMask();
  tools::endRunsCleanlyOnSignals();
  return Run(options).make();
}

}  // namespace voxmake
