// Lays out arbitrary sound with arbitrary markers, repeat loops, silence and block sizes as a
// voice file, and judges the file:
//   - the header template, then blocks of types 1 to 7 whose lengths lie within the file, and
//     the terminator as the last byte;
//   - repeat loops that do not nest, each begun before it ends;
//   - no sound block longer than the block size asked for, and every voice block of the pack
//     asked for;
//   - played by the block player, one pass of each loop: 8-bit sound gives back the samples it
//     was made from (a silent run as 128s), and each marker comes before the sample it names;
//     ADPCM gives each stretch's samples, filled out to whole bytes, and its markers in order.
//
// Input: control bytes (pack, block size, silence, markers, loops), then the samples.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "fuzz/finding.h"
#include "sound/block_player.h"
#include "voxmake/voice_writer.h"

namespace {

using fuzzing::check;
using fuzzing::fail;

// Enough for several blocks, loops and silences; more only slows the ADPCM search down.
constexpr std::size_t mostSamples = 1024;

voxmake::VoicePlan planFrom(FuzzedDataProvider& data, std::size_t& count) {
  voxmake::VoicePlan plan;
  // 8-bit most of the time: it can be judged sample by sample.
  const int pick = data.ConsumeIntegralInRange(0, 7);
  plan.format = pick < 5 ? voxmake::Format::U8 : static_cast<voxmake::Format>(pick - 4);
  plan.timeConstant = data.ConsumeIntegral<std::uint8_t>();
  plan.blockBytes =
      data.ConsumeBool() ? vox::maxBlockLength : data.ConsumeIntegralInRange<std::uint32_t>(4, 300);
  plan.greedy = data.ConsumeBool();
  if (data.ConsumeBool()) {
    plan.leastSilence = data.ConsumeIntegralInRange<std::uint64_t>(1, 70);
    plan.silenceLevel = data.ConsumeIntegralInRange(0, 3);
  }
  count = data.ConsumeIntegralInRange<std::size_t>(1, mostSamples);
  const int markers = data.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < markers; ++i) {
    plan.markers.push_back(
        {data.ConsumeIntegralInRange<std::uint64_t>(0, count), data.ConsumeIntegral<std::uint16_t>()});
  }
  std::stable_sort(plan.markers.begin(), plan.markers.end(),
                   [](const auto& a, const auto& b) { return a.sample < b.sample; });
  // Loop edges in order: each loop from one edge to the next, none overlapping.
  std::vector<std::uint64_t> edges;
  const int loops = data.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < 2 * loops; ++i) edges.push_back(data.ConsumeIntegralInRange<std::uint64_t>(0, count));
  std::sort(edges.begin(), edges.end());
  for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
    if (edges[i] < edges[i + 1])
      plan.loops.push_back({edges[i], edges[i + 1], data.ConsumeIntegral<std::uint16_t>()});
  }
  if (data.ConsumeBool()) plan.texts.push_back(data.ConsumeRandomLengthString(40));
  return plan;
}

// The structure of the file, whatever its sound.
void walk(const std::string& file, const voxmake::VoicePlan& plan) {
  check(file.size() > vox::headerSize, "no room for a block");
  check(std::equal(plan.header.begin(), plan.header.end(), file.begin()), "not the header asked for");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  std::size_t at = vox::headerSize;
  bool inLoop = false;
  for (;;) {
    check(at < file.size(), "no terminator");
    const std::uint8_t type = bytes[at];
    if (type == 0) break;
    check(type <= 7, "a block type above 7");
    check(file.size() - at >= vox::blockHeadSize, "a block head past the end");
    const std::uint32_t length = vox::readLe24(bytes + at + 1);
    check(file.size() - at - vox::blockHeadSize >= length, "a block past the end");
    const std::uint8_t* body = bytes + at + vox::blockHeadSize;
    switch (static_cast<vox::BlockType>(type)) {
      case vox::BlockType::NewVoice:
        check(length >= 2 + (plan.format == voxmake::Format::U8 ? 1 : 2), "a voice block without sound");
        check(body[0] == plan.timeConstant, "a voice block's time constant");
        check(body[1] == voxmake::packInfo(plan.format).pack, "a voice block's pack");
        [[fallthrough]];
      case vox::BlockType::ContinueVoice:
        check(length <= plan.blockBytes, "a sound block longer than asked for");
        check(length > 0, "an empty sound block");
        break;
      case vox::BlockType::Silence:
        check(length == 3 && vox::readLe16(body) > 0 && body[2] == plan.timeConstant, "a silence block");
        break;
      case vox::BlockType::Marker: check(length == 2, "a marker block's length"); break;
      case vox::BlockType::Ascii:
        check(length >= 1 && body[length - 1] == 0, "a text without its 00h");
        break;
      case vox::BlockType::RepeatBegin:
        check(length == 2 && !inLoop, "a repeat loop inside another");
        inLoop = true;
        break;
      case vox::BlockType::RepeatEnd:
        check(length == 0 && inLoop, "a repeat end outside a loop");
        inLoop = false;
        break;
      default: fail("a block of a type the writer does not write");
    }
    at += vox::blockHeadSize + length;
  }
  check(!inLoop, "a repeat loop without its end");
  check(at + 1 == file.size(), "bytes after the terminator");
}

// One pass of every loop, with the sample count before each marker.
void play(const std::string& file, std::vector<std::uint8_t>& samples,
          std::vector<std::pair<std::size_t, std::uint16_t>>& markers) {
  std::vector<std::uint8_t> bytes(file.begin() + vox::headerSize, file.end());
  sound::BlockPlayer player(bytes.data(), bytes.size(), [&](std::uint16_t value) {
    markers.push_back({samples.size(), value});
  });
  std::int16_t buffer[256];
  sound::Stretch stretch;
  for (int reads = 0; reads < 100000; ++reads) {
    const std::size_t got = player.read(buffer, 256, stretch);
    if (got == 0 && player.ended()) return;
    if (player.inLoop()) player.requestEnd();
    for (std::size_t i = 0; i < got; ++i) samples.push_back(static_cast<std::uint8_t>(buffer[i] / 256 + 128));
  }
  fail("playback did not end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  std::size_t count = 0;
  const voxmake::VoicePlan plan = planFrom(data, count);
  std::vector<std::uint8_t> sound = data.ConsumeBytes<std::uint8_t>(count);
  sound.resize(count, 128);
  std::string file;
  voxmake::writeVoiceFile(sound, plan, [&](const std::uint8_t* b, std::size_t n) {
    file.append(reinterpret_cast<const char*>(b), n);
  });
  walk(file, plan);

  std::vector<std::uint8_t> played;
  std::vector<std::pair<std::size_t, std::uint16_t>> markers;
  play(file, played, markers);
  // Markers of value 0 set no status, so the player does not report them.
  std::vector<std::uint16_t> values, playedValues;
  for (const auto& m : plan.markers) {
    if (m.value != 0) values.push_back(m.value);
  }
  for (const auto& m : markers) playedValues.push_back(m.second);
  check(playedValues == values, "the markers, in order");
  if (plan.format != voxmake::Format::U8) {
    check(played.size() >= sound.size(), "ADPCM gives fewer samples than it was made from");
    check(played.size() <= sound.size() + 3 * (2 * plan.loops.size() + 1) +
                               3 * (plan.leastSilence > 0 ? sound.size() / plan.leastSilence + 1 : 0),
          "ADPCM fills out more than whole bytes");
    return 0;
  }
  check(played.size() == sound.size(), "8-bit sound of another length");
  for (std::size_t i = 0; i < sound.size(); ++i) {
    const bool quiet = plan.leastSilence > 0 && std::abs(sound[i] - 128) <= plan.silenceLevel;
    check(played[i] == sound[i] || (quiet && played[i] == 128), "8-bit sound that differs");
  }
  std::size_t next = 0;
  for (const auto& m : plan.markers) {
    if (m.value == 0) continue;
    check(markers[next++].first == m.sample, "a marker at another sample");
  }
  return 0;
}
