// Lays out arbitrary sound with arbitrary markers, repeat loops, silence and block sizes as a
// voice file, and judges the file:
//   - the header template, then blocks of types 1 to 7 whose lengths lie within the file, and
//     the terminator as the last byte;
//   - repeat loops that do not nest, each begun before it ends;
//   - no sound block longer than the block size asked for, and every voice block of the pack
//     asked for;
//   - played by the block player, every pass of each loop (up to six; six of an endless one):
//     8-bit sound gives back the samples it was made from, each loop's once for each pass (a
//     silent run as 128s), and each marker comes before the sample it names, on every pass of
//     its loop; ADPCM gives each stretch's samples, filled out to whole bytes.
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
    // Mostly a few passes, which playback plays all of; sometimes endless, or any count.
    const auto pick = data.ConsumeIntegral<std::uint8_t>();
    const std::uint16_t count = pick < 0x80   ? pick % 8
                                : pick < 0xC0 ? vox::endlessRepeat
                                              : data.ConsumeIntegral<std::uint16_t>();
    if (edges[i] < edges[i + 1]) plan.loops.push_back({edges[i], edges[i + 1], count});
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

// The passes played of a loop of `repeatCount`: all of a counted loop's (count + 1) up to
// mostPasses, and mostPasses of an endless one; playback asks for the end after them.
constexpr std::uint32_t mostPasses = 6;
std::uint32_t passesOf(std::uint16_t repeatCount) {
  return repeatCount == vox::endlessRepeat ? mostPasses : std::min<std::uint32_t>(repeatCount + 1u, mostPasses);
}

// Plays the file with the passes of each loop that passesOf() gives, noting the sample count
// before each marker.
void play(const std::string& file, const voxmake::VoicePlan& plan, std::vector<std::uint8_t>& samples,
          std::vector<std::pair<std::size_t, std::uint16_t>>& markers) {
  std::vector<std::uint8_t> bytes(file.begin() + vox::headerSize, file.end());
  sound::BlockPlayer player(bytes.data(), bytes.size(), [&](std::uint16_t value) {
    markers.push_back({samples.size(), value});
  });
  std::size_t loop = 0;
  std::uint32_t pass = 0;
  player.setLoopHandler([&](const sound::LoopEvent& e) {
    using Kind = sound::LoopEvent::Kind;
    if (e.kind == Kind::End) {
      ++loop;
      return;
    }
    pass = e.kind == Kind::Begin ? 1 : pass + 1;
    check(loop < plan.loops.size(), "more loops played than were laid out");
    // A counted loop ends by its own count, unless it runs past what playback plays of any loop.
    const std::uint16_t count = plan.loops[loop].repeatCount;
    const bool cut = count == vox::endlessRepeat || count + 1u > mostPasses;
    if ((cut && pass >= passesOf(count)) || pass > mostPasses) player.requestEnd();
  });
  std::int16_t buffer[256];
  sound::Stretch stretch;
  for (int reads = 0; reads < 1000000; ++reads) {
    const std::size_t got = player.read(buffer, 256, stretch);
    if (got == 0 && player.ended()) {
      check(loop == plan.loops.size(), "fewer loops played than were laid out");
      return;
    }
    for (std::size_t i = 0; i < got; ++i) samples.push_back(static_cast<std::uint8_t>(buffer[i] / 256 + 128));
  }
  fail("playback did not end");
}

// The sound as it plays: the index in `count` samples of each sample played, each loop's
// samples once for each of its passes.
std::vector<std::size_t> playedOrder(std::size_t count, const voxmake::VoicePlan& plan) {
  std::vector<std::size_t> order;
  std::size_t at = 0;
  for (const auto& loop : plan.loops) {
    for (; at < loop.start; ++at) order.push_back(at);
    for (std::uint32_t pass = 0; pass < passesOf(loop.repeatCount); ++pass) {
      for (std::size_t i = loop.start; i < loop.end; ++i) order.push_back(i);
    }
    at = loop.end;
  }
  for (; at < count; ++at) order.push_back(at);
  return order;
}

// Every marker played where it was laid out (before the sample it names, or at the end), as
// often as its place plays: once outside the loops, on every pass inside one, and either
// where it lies on a loop's edge.
void judgeMarkers(const voxmake::VoicePlan& plan, const std::vector<std::size_t>& order,
                  const std::vector<std::pair<std::size_t, std::uint16_t>>& markers, std::size_t count) {
  for (const auto& played : markers) {
    const std::size_t position = played.first;
    const std::uint16_t value = played.second;
    const std::size_t sample = position < order.size() ? order[position] : count;
    const bool laidOut = std::any_of(plan.markers.begin(), plan.markers.end(), [&](const voxmake::Marker& m) {
      return m.value == value && (m.sample == sample || (position == order.size() && m.sample == count));
    });
    check(laidOut, "a marker played where none of its value was laid out");
  }
  for (const auto& m : plan.markers) {
    if (m.value == 0) continue;
    std::uint32_t least = 1, most = 1;
    for (const auto& loop : plan.loops) {
      const std::uint32_t passes = passesOf(loop.repeatCount);
      if (m.sample > loop.start && m.sample < loop.end) least = most = passes;
      if (m.sample == loop.start || m.sample == loop.end) most = std::max(most, passes);
    }
    std::uint32_t same = 0;  // laid out at the same sample with the same value
    for (const auto& other : plan.markers) same += other.value == m.value && other.sample == m.sample;
    std::uint32_t played = 0;
    for (const auto& [position, value] : markers) {
      const std::size_t sample = position < order.size() ? order[position] : count;
      played += value == m.value && sample == m.sample;
    }
    check(played >= least * same && played <= most * same, "a marker played more or fewer times than its place");
  }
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
  play(file, plan, played, markers);
  const std::vector<std::size_t> order = playedOrder(sound.size(), plan);
  if (plan.format != voxmake::Format::U8) {
    // Markers of value 0 set no status, so the player does not report them; each block's last
    // byte of codes is filled out, so only their order is judged.
    std::uint32_t passes = 1;
    for (const auto& loop : plan.loops) passes = std::max(passes, passesOf(loop.repeatCount));
    std::size_t expected = 0;
    for (const auto& m : plan.markers) expected += m.value != 0;
    check(markers.size() >= expected && markers.size() <= expected * passes, "ADPCM plays another number of markers");
    check(played.size() >= order.size(), "ADPCM gives fewer samples than it was made from");
    check(played.size() <= order.size() + 3 * passes * (2 * plan.loops.size() + 1) +
                               3 * (plan.leastSilence > 0 ? sound.size() / plan.leastSilence + 1 : 0) * passes,
          "ADPCM fills out more than whole bytes");
    return 0;
  }
  check(played.size() == order.size(), "8-bit sound of another length");
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint8_t sample = sound[order[k]];
    const bool quiet = plan.leastSilence > 0 && std::abs(sample - 128) <= plan.silenceLevel;
    check(played[k] == sample || (quiet && played[k] == 128), "8-bit sound that differs");
  }
  judgeMarkers(plan, order, markers, sound.size());
  return 0;
}
