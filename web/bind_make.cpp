// The maker for the page: voxmake's block layout and ADPCM encoders over 8-bit samples that the
// page has decoded and placed in the module's memory, with the markers, loops and texts it set.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "common/voice_format.h"
#include "tools/levels.h"
#include "voxmake/packs.h"
#include "voxmake/voice_writer.h"

using emscripten::val;

namespace {

// The time constant nearest a rate, and the rate it codes; -1 outside the rates it can code.
int timeConstantFor(double rateHz) {
  const auto timeConstant = vox::timeConstantOfNearestRate(rateHz);
  return timeConstant ? *timeConstant : -1;
}
double rateOfTimeConstant(int timeConstant) {
  return vox::timeConstantRateHz(static_cast<std::uint8_t>(timeConstant));
}

// Whether the rate is above the one the card's mode for the format was made for, and that rate.
bool aboveMadeFor(const std::string& format, int timeConstant) {
  const auto named = voxmake::formatNamed(format);
  return named && voxmake::aboveMadeFor(*named, static_cast<std::uint8_t>(timeConstant));
}
double madeForHz(const std::string& format) {
  const auto named = voxmake::formatNamed(format);
  return named ? voxmake::packInfo(*named).madeForHz : 0;
}

// The voice file's samples for `count` samples at full scale +-1.0 at `address` (floats), in
// place as bytes at `out`: the maker's one rounding to unsigned 8 bits, clipped.
void voiceSamplesFrom(std::uintptr_t address, std::size_t count, std::uintptr_t out) {
  const auto* in = reinterpret_cast<const float*>(address);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = vox::unsigned8Sample(tools::boundedSample(in[i]));
}

// `options`: { format ("u8", "adpcm4", "adpcm26", "adpcm2"), timeConstant, greedy, blockBytes,
// leastSilence, silenceLevel, texts: [bytes], markers: [[sample, value]],
// loops: [[start, end, repeatCount]] }. The whole file comes back as a Uint8Array.
val makeVoiceFile(std::uintptr_t address, std::size_t count, val options) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(address);
  const std::vector<std::uint8_t> samples(first, first + count);
  voxmake::VoicePlan plan;
  plan.format = voxmake::formatNamed(options["format"].as<std::string>()).value_or(voxmake::Format::U8);
  plan.timeConstant = static_cast<std::uint8_t>(options["timeConstant"].as<int>());
  plan.greedy = options["greedy"].as<bool>();
  if (options["blockBytes"].as<double>() > 0) plan.blockBytes = options["blockBytes"].as<std::uint32_t>();
  plan.leastSilence = static_cast<std::uint64_t>(options["leastSilence"].as<double>());
  plan.silenceLevel = options["silenceLevel"].as<int>();
  const int texts = options["texts"]["length"].as<int>();
  for (int i = 0; i < texts; ++i) {
    const auto bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(options["texts"][i]);
    plan.texts.emplace_back(bytes.begin(), bytes.end());
  }
  const int markers = options["markers"]["length"].as<int>();
  for (int i = 0; i < markers; ++i) {
    const val m = options["markers"][i];
    plan.markers.push_back({static_cast<std::uint64_t>(m[0].as<double>()), m[1].as<std::uint16_t>()});
  }
  const int loops = options["loops"]["length"].as<int>();
  for (int i = 0; i < loops; ++i) {
    const val l = options["loops"][i];
    plan.loops.push_back({static_cast<std::uint64_t>(l[0].as<double>()),
                          static_cast<std::uint64_t>(l[1].as<double>()), l[2].as<std::uint16_t>()});
  }
  std::vector<std::uint8_t> file;
  voxmake::writeVoiceFile(samples, plan,
                          [&](const std::uint8_t* bytes, std::size_t size) { file.insert(file.end(), bytes, bytes + size); });
  return val(emscripten::typed_memory_view(file.size(), file.data())).call<val>("slice");
}

}  // namespace

EMSCRIPTEN_BINDINGS(make) {
  emscripten::function("timeConstantFor", &timeConstantFor);
  emscripten::function("rateOfTimeConstant", &rateOfTimeConstant);
  emscripten::function("aboveMadeFor", &aboveMadeFor);
  emscripten::function("madeForHz", &madeForHz);
  emscripten::function("makeVoiceFile", &makeVoiceFile);
  emscripten::function("voiceSamplesFrom", &voiceSamplesFrom);
}
