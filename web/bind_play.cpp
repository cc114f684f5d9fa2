// The block player for the page: the file's time line and its picture (every loop walked once),
// live playing as the driver plays (loops counted, endless ones until asked to end), and a
// render at the file's own rate for the WAV download.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/voice_format.h"
#include "sound/block_player.h"

using emscripten::val;

namespace {

// The bytes of a file that the page placed in the module's memory.
struct FileBytes {
  const std::uint8_t* data;
  std::size_t size;
};

FileBytes fileAt(std::uintptr_t address, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(address), size};
}

// The blocks start where the header says; a file too short for a header, or a first block
// past its end, plays nothing.
sound::BlockPlayer playerFor(FileBytes file, sound::BlockPlayer::MarkerHandler onMarker) {
  if (file.size < vox::headerSize) return sound::BlockPlayer(nullptr, 0, std::move(onMarker));
  const auto header = vox::VoiceFileHeader::parse(file.data);
  const std::size_t first = std::min<std::size_t>(header.dataOffset, file.size);
  return sound::BlockPlayer(file.data + first, file.size - first, std::move(onMarker));
}

// Reads that give nothing in a row before a walk is taken as ended: a loop of blocks without
// sound that never ends.
constexpr int maxEmptyReads = 64;

template <typename T>
val typedArray(const std::vector<T>& values) {
  // A copy owned by JavaScript, so that the module's memory may grow after it.
  return val(emscripten::typed_memory_view(values.size(), values.data())).call<val>("slice");
}

// Every loop ends after its first pass: the picture shows each block once.
void walkLoopsOnce(sound::BlockPlayer& player, std::function<void(const sound::LoopEvent&)> also) {
  player.setLoopHandler([&player, also](const sound::LoopEvent& event) {
    if (event.kind == sound::LoopEvent::Kind::Begin) player.requestEnd();
    if (also) also(event);
  });
}

// The blocks in file order as their heads frame them (type, 24-bit length), from the first to
// the terminator or the end of the bytes: their offsets, types and lengths, and the texts of the
// text blocks (up to their 00h). The picture names each block by this list.
val blocks(std::uintptr_t address, std::size_t size) {
  const FileBytes file = fileAt(address, size);
  std::vector<double> offsets, types, lengths;
  val texts = val::array();
  std::size_t at = file.size >= vox::headerSize ? vox::VoiceFileHeader::parse(file.data).dataOffset : file.size;
  while (at < file.size) {
    const std::uint8_t type = file.data[at];
    offsets.push_back(static_cast<double>(at));
    types.push_back(type);
    if (type == static_cast<std::uint8_t>(vox::BlockType::Terminator) || file.size - at < vox::blockHeadSize) {
      lengths.push_back(0);
      break;
    }
    const std::uint32_t length = vox::readLe24(file.data + at + vox::blockField::length);
    lengths.push_back(length);
    const std::size_t body = at + vox::blockHeadSize;
    if (type == static_cast<std::uint8_t>(vox::BlockType::Ascii)) {
      const std::size_t available = std::min<std::size_t>(length, file.size - body);
      std::size_t end = body;
      while (end < body + available && file.data[end] != 0) ++end;
      texts.call<void>("push", val(emscripten::typed_memory_view(end - body, file.data + body)).call<val>("slice"));
    }
    at = body + length;
  }
  val result = val::object();
  result.set("offsets", typedArray(offsets));
  result.set("types", typedArray(types));
  result.set("lengths", typedArray(lengths));
  result.set("texts", texts);
  return result;
}

// The time line: where each block walked starts (seconds), the stretches of sound and silence,
// the markers and the loops.
val layout(std::uintptr_t address, std::size_t size) {
  double time = 0;
  std::vector<double> markerTimes, markerValues;
  std::vector<double> loopStarts, loopEnds, loopCounts;
  std::vector<double> blockTimes;
  std::vector<double> stretchStarts, stretchFrames, stretchRates, stretchChannels, stretchSilent;
  double loopStart = 0;
  std::uint16_t loopCount = 0;
  bool loopOpen = false;
  auto player = playerFor(fileAt(address, size), [&](std::uint16_t value) {
    markerTimes.push_back(time);
    markerValues.push_back(value);
  });
  walkLoopsOnce(player, [&](const sound::LoopEvent& event) {
    if (event.kind == sound::LoopEvent::Kind::Begin) {
      loopStart = time;
      loopCount = event.count;
      loopOpen = true;
    } else if (event.kind == sound::LoopEvent::Kind::End) {
      loopStarts.push_back(loopStart);
      loopEnds.push_back(time);
      loopCounts.push_back(loopCount);
      loopOpen = false;
    }
  });
  std::uint64_t walked = 0;
  int emptyReads = 0;
  sound::Stretch stretch;
  while (!player.ended() && emptyReads < maxEmptyReads) {
    const std::size_t frames = player.skip(1 << 20, stretch);
    const bool newBlocks = player.blocksWalked() != walked;
    for (; walked < player.blocksWalked(); ++walked) blockTimes.push_back(time);
    if (frames == 0) {
      ++emptyReads;
      continue;
    }
    emptyReads = 0;
    if (newBlocks || stretchStarts.empty()) {
      stretchStarts.push_back(time);
      stretchFrames.push_back(0);
      stretchRates.push_back(stretch.rateHz);
      stretchChannels.push_back(stretch.channels);
      stretchSilent.push_back(stretch.silence ? 1 : 0);
    }
    stretchFrames.back() += static_cast<double>(frames);
    time += static_cast<double>(frames) / stretch.rateHz;
  }
  if (loopOpen) {
    // The data ended inside the loop.
    loopStarts.push_back(loopStart);
    loopEnds.push_back(time);
    loopCounts.push_back(loopCount);
  }
  val result = val::object();
  result.set("seconds", time);
  result.set("ended", player.ended());
  result.set("blockTimes", typedArray(blockTimes));
  result.set("markerTimes", typedArray(markerTimes));
  result.set("markerValues", typedArray(markerValues));
  result.set("loopStarts", typedArray(loopStarts));
  result.set("loopEnds", typedArray(loopEnds));
  result.set("loopCounts", typedArray(loopCounts));
  result.set("stretchStarts", typedArray(stretchStarts));
  result.set("stretchFrames", typedArray(stretchFrames));
  result.set("stretchRates", typedArray(stretchRates));
  result.set("stretchChannels", typedArray(stretchChannels));
  result.set("stretchSilent", typedArray(stretchSilent));
  return result;
}

// The picture between `from` and `to` seconds: for each of `columns` columns the lowest and the
// highest sample (both channels), as pairs; a column without sound holds 0, 0.
val peaks(std::uintptr_t address, std::size_t size, double from, double to, int columns) {
  std::vector<std::int16_t> lowHigh(2 * static_cast<std::size_t>(std::max(columns, 0)), 0);
  std::vector<bool> seen(static_cast<std::size_t>(std::max(columns, 0)), false);
  if (columns <= 0 || !(to > from)) return typedArray(lowHigh);
  auto player = playerFor(fileAt(address, size), {});
  walkLoopsOnce(player, {});
  const double columnsPerSecond = columns / (to - from);
  std::vector<std::int16_t> samples(2 * 4096);
  double time = 0;
  int emptyReads = 0;
  sound::Stretch stretch;
  while (!player.ended() && emptyReads < maxEmptyReads && time < to) {
    // Passed over without decoding up to the window; a stretch's rate is known only once it
    // plays, so the first read of each stretch is a short one.
    if (time < from && !player.ended()) {
      const std::size_t frames = player.skip(1, stretch);
      if (frames == 0) {
        ++emptyReads;
        continue;
      }
      emptyReads = 0;
      time += 1 / stretch.rateHz;
      const double before = std::floor((from - time) * stretch.rateHz);
      if (before >= 1) time += static_cast<double>(player.skip(static_cast<std::size_t>(before), stretch)) / stretch.rateHz;
      continue;
    }
    const std::size_t frames = player.read(samples.data(), 4096, stretch);
    if (frames == 0) {
      ++emptyReads;
      continue;
    }
    emptyReads = 0;
    const int channels = stretch.channels;
    for (std::size_t i = 0; i < frames; ++i) {
      const double at = time + static_cast<double>(i) / stretch.rateHz;
      // A sample on a column's edge belongs to the column it starts, whatever the rounding of
      // the time summed so far.
      const long column = static_cast<long>(std::floor((at - from) * columnsPerSecond + 1e-6));
      if (column < 0) continue;
      if (column >= columns) break;
      for (int c = 0; c < channels; ++c) {
        const std::int16_t v = samples[i * channels + c];
        std::int16_t& low = lowHigh[2 * column];
        std::int16_t& high = lowHigh[2 * column + 1];
        if (!seen[column]) {
          low = high = v;
          seen[column] = true;
        } else {
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
    }
    time += static_cast<double>(frames) / stretch.rateHz;
  }
  return typedArray(lowHigh);
}

// Live playing: the driver's walk, read a piece at a time by the page's audio scheduling.
// Markers and loop events are kept with the frame of the read they came before.
class Playback {
 public:
  Playback(std::uintptr_t address, std::size_t size)
      : player_(playerFor(fileAt(address, size), [this](std::uint16_t value) { event(0, value); })) {
    player_.setLoopHandler([this](const sound::LoopEvent& event) {
      this->event(1 + static_cast<int>(event.kind), event.endless ? 0xFFFF : event.count);
    });
  }

  // Up to `maxFrames` frames of one stretch; 0 at the end (or, rarely, after a long run of
  // blocks without sound: the page reads again).
  int read(int maxFrames) {
    samples_.resize(2 * static_cast<std::size_t>(std::max(maxFrames, 1)));
    frames_ = player_.read(samples_.data(), static_cast<std::size_t>(std::max(maxFrames, 0)), stretch_);
    return static_cast<int>(frames_);
  }
  // The samples of the last read, interleaved; a view that the page copies at once.
  val samples() const {
    return val(emscripten::typed_memory_view(frames_ * static_cast<std::size_t>(stretch_.channels),
                                             samples_.data()));
  }
  double rateHz() const { return stretch_.rateHz; }
  int channels() const { return stretch_.channels; }
  bool ended() const { return player_.ended(); }
  bool inLoop() const { return player_.inLoop(); }
  bool requestEnd() { return player_.requestEnd(); }
  // Events since the last call: kind (0 marker, 1 loop begins, 2 next pass, 3 loop ends) and
  // value (the marker's, or the loop's count, FFFFh endless), in pairs.
  val takeEvents() {
    val list = typedArray(events_);
    events_.clear();
    return list;
  }

 private:
  void event(int kind, int value) {
    events_.push_back(kind);
    events_.push_back(value);
  }

  sound::BlockPlayer player_;
  std::vector<std::int16_t> samples_;
  std::size_t frames_ = 0;
  sound::Stretch stretch_;
  std::vector<int> events_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(play) {
  emscripten::function("blocks", &blocks);
  emscripten::function("layout", &layout);
  emscripten::function("peaks", &peaks);
  emscripten::class_<Playback>("Playback")
      .constructor<std::uintptr_t, std::size_t>()
      .function("read", &Playback::read)
      .function("samples", &Playback::samples)
      .function("rateHz", &Playback::rateHz)
      .function("channels", &Playback::channels)
      .function("ended", &Playback::ended)
      .function("inLoop", &Playback::inLoop)
      .function("requestEnd", &Playback::requestEnd)
      .function("takeEvents", &Playback::takeEvents);
}
