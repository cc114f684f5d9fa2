// The WAV file's metadata chunks for the page, written by the modern tools' own metadata unit:
// cue points labelled with the markers' values, sampler loops and the texts, exactly as
// voxrender appends them behind the samples.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/riff_metadata.h"

using emscripten::val;

namespace {

std::string bytesOf(const val& array) {
  const auto bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
  return {bytes.begin(), bytes.end()};
}

std::vector<double> numbersOf(const val& array) { return emscripten::convertJSArrayToNumberVector<double>(array); }

// `layout`: { rateHz, cueFrames, cueValues, loopStarts, loopEnds (endless loops), texts: [bytes],
// comment: bytes }. Gives the chunks as bytes, each padded to an even length.
val wavMetadataChunks(val layout) {
  tools::Metadata metadata;
  const auto cueFrames = numbersOf(layout["cueFrames"]);
  const auto cueValues = numbersOf(layout["cueValues"]);
  for (std::size_t i = 0; i < cueFrames.size() && i < cueValues.size(); ++i) {
    metadata.markers.push_back({static_cast<std::uint64_t>(cueFrames[i]),
                                std::to_string(static_cast<unsigned>(cueValues[i])), {}});
  }
  const auto loopStarts = numbersOf(layout["loopStarts"]);
  const auto loopEnds = numbersOf(layout["loopEnds"]);
  for (std::size_t i = 0; i < loopStarts.size() && i < loopEnds.size(); ++i) {
    metadata.loops.push_back({static_cast<std::uint64_t>(loopStarts[i]), static_cast<std::uint64_t>(loopEnds[i]), 0,
                              tools::LoopMode::Forward});
  }
  const int texts = layout["texts"]["length"].as<int>();
  for (int i = 0; i < texts; ++i) metadata.texts.push_back(bytesOf(layout["texts"][i]));
  metadata.comment = bytesOf(layout["comment"]);
  std::vector<std::string> warnings;
  const auto chunks = tools::riffChunks(metadata, layout["rateHz"].as<int>(), warnings);
  return val(emscripten::typed_memory_view(chunks.size(), chunks.data())).call<val>("slice");
}

}  // namespace

EMSCRIPTEN_BINDINGS(riff) { emscripten::function("wavMetadataChunks", &wavMetadataChunks); }
