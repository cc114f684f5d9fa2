// The WAV file's metadata for the page through the modern tools' own metadata unit: written as
// voxrender appends it behind the samples (cue points labelled with the markers' values,
// sampler loops, the texts), and read as voxmake reads an input's.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <fcntl.h>
#include <unistd.h>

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

val bytesVal(const std::string& bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())))
      .call<val>("slice");
}

// The metadata of the file at `path`: { fault, container ("riff", "aiff", ... or ""), markers:
// [{frame, label}], loops: [{start, end (the first frame after), playCount, forward}], texts:
// [bytes], comment: bytes, warnings: [sentences] }.
val readAudioMetadata(const std::string& path) {
  val result = val::object();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    result.set("fault", std::string("the file cannot be opened"));
    return result;
  }
  const tools::MetadataRead read = tools::readMetadata(fd);
  ::close(fd);
  static const char* const containers[] = {"", "riff", "rf64", "wave64", "aiff"};
  result.set("container", std::string(containers[static_cast<int>(read.container)]));
  result.set("fault", read.fault);
  val markers = val::array();
  for (const auto& m : read.metadata.markers) {
    val marker = val::object();
    marker.set("frame", static_cast<double>(m.frame));
    marker.set("label", bytesVal(m.label));
    markers.call<void>("push", marker);
  }
  result.set("markers", markers);
  val loops = val::array();
  for (const auto& l : read.metadata.loops) {
    val loop = val::object();
    loop.set("start", static_cast<double>(l.start));
    loop.set("end", static_cast<double>(l.end));
    loop.set("playCount", l.playCount);
    loop.set("forward", l.mode == tools::LoopMode::Forward);
    loops.call<void>("push", loop);
  }
  result.set("loops", loops);
  val texts = val::array();
  for (const auto& t : read.metadata.texts) texts.call<void>("push", bytesVal(t));
  result.set("texts", texts);
  result.set("comment", bytesVal(read.metadata.comment));
  val warnings = val::array();
  for (const auto& w : read.warnings) warnings.call<void>("push", w);
  result.set("warnings", warnings);
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(riff) {
  emscripten::function("wavMetadataChunks", &wavMetadataChunks);
  emscripten::function("readAudioMetadata", &readAudioMetadata);
}
