/*
 * Plays hand-built voice blocks through the block player and compares the sound, markers and loop
 * events that come out with what the blocks should give. A shared helper drives the player to its
 * end in reads of a chosen size and joins the pieces into a list of events, so the result does not
 * depend on how the reads were cut. One table of block streams serves both the playback test and
 * the test that mixes skips with reads. The remaining tests cover ending loops early, loop events,
 * silence flags and players without data.
 */
#include "sound/block_player.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sound/voice_blocks_support.h"

namespace {

using pcmtest::Blocks;

// What came out of the player: sound stretches (consecutive reads of one rate and channel
// count are joined) and markers, in order.
struct Event {
  // Selects which fields count: a marker uses only the value, a sound stretch only the rate,
  // channels and samples. The unused ones stay at their defaults, because equality compares them
  // too.
  bool marker = false;
  double rateHz = 0;
  int channels = 1;
  std::vector<std::int16_t> samples;
  std::uint16_t value = 0;
  // Rates are compared exactly, with no tolerance, so an expected rate has to come out as the very
  // same double as the player's.
  friend bool operator==(const Event&, const Event&) = default;
};

// Lets a failed comparison print the events in readable form.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  if (e.marker) return os << "marker " << e.value;
  os << "sound " << e.rateHz << " Hz x" << e.channels << " [";
  for (auto s : e.samples) os << s << ' ';
  return os << "]";
}

Event mark(std::uint16_t value) { return Event{true, 0, 1, {}, value}; }
// Widens unsigned bytes as the player is expected to: 0x80 becomes 0, 0xFF becomes 32512 and 0x00
// becomes -32768.
Event sound8(double rateHz, int channels, const std::vector<std::uint8_t>& bytes) {
  Event e{false, rateHz, channels, {}, 0};
  for (auto b : bytes) e.samples.push_back(static_cast<std::int16_t>((b - 128) * 256));
  return e;
}
Event sound16(double rateHz, int channels, const std::vector<std::int16_t>& samples) {
  return Event{false, rateHz, channels, samples, 0};
}
// The length counts samples over all channels, not frames.
Event quiet(double rateHz, int channels, std::size_t samples) {
  return Event{false, rateHz, channels, std::vector<std::int16_t>(samples, 0), 0};
}

struct Played {
  std::vector<Event> events;
  bool ended = false;
  // Stays empty when the end was never requested, which keeps "not asked" apart from "refused".
  std::optional<bool> requestTaken;
};

struct PlayOptions {
  std::size_t readFrames = 7;
  std::optional<std::size_t> requestEndAfterFrames;
  // Bounds a loop that would otherwise sound for ever; play() then returns with ended false.
  std::size_t frameLimit = 20000;
};

// Plays until the player ends, the frame limit is reached or 100 reads in a row give nothing. The
// last two exits keep a faulty or endless stream from hanging the test.
Played play(const std::vector<std::uint8_t>& data, PlayOptions options = {}) {
  Played played;
  // The marker handler runs inside read(), before that read's samples are added below. The order
  // of events is therefore right only if a read that has given sound stops short of the next
  // marker, which the marker cases check with large reads.
  sound::BlockPlayer player(data.data(), data.size(),
                               [&](std::uint16_t value) { played.events.push_back(mark(value)); });
  // Room for two samples a frame, as a stretch may be stereo.
  std::vector<std::int16_t> buffer(options.readFrames * 2);
  std::size_t frames = 0;
  int idleReads = 0;
  while (!player.ended() && frames < options.frameLimit && idleReads < 100) {
    // Asked at most once, between two reads, as soon as enough frames have been given.
    if (options.requestEndAfterFrames && !played.requestTaken && frames >= *options.requestEndAfterFrames) {
      played.requestTaken = player.requestEnd();
    }
    sound::Stretch stretch;
    std::size_t got = player.read(buffer.data(), options.readFrames, stretch);
    // A read without frames is not the end: it may have passed only markers or loop blocks. Only
    // ended() tells the end.
    if (got == 0) {
      ++idleReads;
      continue;
    }
    idleReads = 0;
    frames += got;
    const auto count = got * static_cast<std::size_t>(stretch.channels);
    // A new stretch starts after a marker or a change of rate or channels; anything else joins the
    // last one. Silence at the same rate thus merges with the sound around it, which is why the
    // unknown pack case expects one event.
    if (played.events.empty() || played.events.back().marker ||
        played.events.back().rateHz != stretch.rateHz || played.events.back().channels != stretch.channels) {
      played.events.push_back(Event{false, stretch.rateHz, stretch.channels, {}, 0});
    }
    auto& samples = played.events.back().samples;
    samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  }
  played.ended = player.ended();
  return played;
}

// The rate is 1000000 / (256 - time constant): 9Ch is 156, giving 1000000 / 100 = 10000, and in
// the same way CEh gives 1000000 / 50 and 38h gives 1000000 / 200.
constexpr double rate10k = 10000.0;  // time constant 9Ch
constexpr double rate20k = 20000.0;  // time constant CEh
constexpr double rate5k = 5000.0;    // time constant 38h

struct PlayerCase {
  const char* label;
  std::vector<std::uint8_t> data;
  std::vector<Event> expected;
};

// Each case must end by itself, since both tests that use the table expect the player to have
// ended. An endless loop does not belong here.
std::vector<PlayerCase> playerCases() {
  // In the type 8 cases the rate is 256000000 / (65536 - 0xF000) = 62500, halved to 31250 for
  // stereo, and it overrides the voice block's own fields. In the 4-bit ADPCM case a code adds
  // code * step + step / 2, and the step doubles after a 7 and halves after a 0: from 0x80 come
  // +7, +15, +30 and +4. The continuation byte 0x0F goes on with step 4, giving +2 and then -15,
  // so 0xB8 becomes 0xBA and 0xAB. A decoder reset between the blocks would fail here.
  return {
      {"8-bit voice at its time constant's rate",
       Blocks().voice(0x9C, 0, {0x80, 0xFF, 0x00, 0x7F}).terminator().bytes,
       {sound8(rate10k, 1, {0x80, 0xFF, 0x00, 0x7F})}},
      {"continuation keeps the rate",
       Blocks().voice(0xCE, 0, {1, 2}).continuation({3, 4, 5}).terminator().bytes,
       {sound8(rate20k, 1, {1, 2, 3, 4, 5})}},
      {"empty voice and continuation blocks",
       Blocks().voice(0x9C, 0, {}).continuation({}).voice(0x9C, 0, {9}).terminator().bytes,
       {sound8(rate10k, 1, {9})}},
      {"continuation with no voice before it is passed over",
       Blocks().continuation({1, 2}).voice(0x9C, 0, {3}).terminator().bytes,
       {sound8(rate10k, 1, {3})}},
      {"silence lasts its length at its own rate",
       Blocks().voice(0x9C, 0, {0xC0}).silence(5, 0x38).voice(0x9C, 0, {0x40}).terminator().bytes,
       {sound8(rate10k, 1, {0xC0}), quiet(rate5k, 1, 5), sound8(rate10k, 1, {0x40})}},
      {"silence of length 0",
       Blocks().silence(0, 0x38).voice(0x9C, 0, {7}).terminator().bytes,
       {sound8(rate10k, 1, {7})}},
      {"markers in order; 0 is no marker",
       Blocks().marker(5).voice(0x9C, 0, {1}).marker(0).marker(0xFFFF).terminator().bytes,
       {mark(5), sound8(rate10k, 1, {1}), mark(0xFFFF)}},
      {"text and unknown types are passed over by their length",
       Blocks().text("hello").block(0x42, {1, 2, 3}).block(0xFF, {}).voice(0x9C, 0, {2}).terminator().bytes,
       {sound8(rate10k, 1, {2})}},
      {"repeat count 0 plays once",
       Blocks().repeat(0).voice(0x9C, 0, {1, 2}).marker(3).repeatEnd().voice(0x9C, 0, {9}).terminator().bytes,
       {sound8(rate10k, 1, {1, 2}), mark(3), sound8(rate10k, 1, {9})}},
      {"repeat count 3 plays four times",
       Blocks().repeat(3).marker(8).voice(0x9C, 0, {4}).repeatEnd().terminator().bytes,
       {mark(8), sound8(rate10k, 1, {4}), mark(8), sound8(rate10k, 1, {4}), mark(8), sound8(rate10k, 1, {4}),
        mark(8), sound8(rate10k, 1, {4})}},
      {"a repeat end outside a loop is passed over",
       Blocks().repeatEnd().voice(0x9C, 0, {6}).repeatEnd().terminator().bytes,
       {sound8(rate10k, 1, {6})}},
      {"a second repeat begin starts a new loop",
       Blocks().repeat(5).marker(1).repeat(1).marker(2).repeatEnd().terminator().bytes,
       {mark(1), mark(2), mark(2)}},
      {"an unknown pack plays as silence of the block's length",
       Blocks().voice(0x9C, 7, {1, 2, 3}).voice(0x9C, 0, {0x90}).terminator().bytes,
       {sound16(rate10k, 1, {0, 0, 0, 0x1000})}},
      {"the terminator ends playback",
       Blocks().voice(0x9C, 0, {1}).terminator().voice(0x9C, 0, {2}).terminator().bytes,
       {sound8(rate10k, 1, {1})}},
      {"no terminator: the end of memory ends playback",
       Blocks().voice(0x9C, 0, {1, 2}).bytes,
       {sound8(rate10k, 1, {1, 2})}},
      {"a voice block running past the end plays what is there",
       Blocks().blockWithLength(1, 100, {0x9C, 0, 0x11, 0x22, 0x33}).bytes,
       {sound8(rate10k, 1, {0x11, 0x22, 0x33})}},
      {"a head cut short by the end",
       Blocks().voice(0x9C, 0, {5}).raw({1, 3}).bytes,
       {sound8(rate10k, 1, {5})}},
      {"a silence block whose fields are cut by the end",
       Blocks().voice(0x9C, 0, {5}).raw({3, 3, 0, 0, 10}).bytes,
       {sound8(rate10k, 1, {5})}},
      {"fields longer than their block are passed over",
       Blocks()
           .blockWithLength(4, 1, {9})
           .blockWithLength(1, 1, {0x9C})
           .voice(0x9C, 0, {1})
           .terminator()
           .bytes,
       {sound8(rate10k, 1, {1})}},
      {"type 8 sets rate, pack and channels of the next voice block",
       Blocks()
           .extended(0xF000, 0, 1)
           .text("x")
           .voice(0x00, 3, {0x10, 0x20, 0x30, 0x40})
           .continuation({0x50, 0x60})
           .terminator()
           .bytes,
       {sound8(256000000.0 / 4096 / 2, 2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60})}},
      {"type 8 holds for one voice block only",
       Blocks().extended(0xF000, 0, 0).voice(0x9C, 3, {1}).voice(0x9C, 0, {2}).terminator().bytes,
       {sound8(256000000.0 / 4096, 1, {1}), sound8(rate10k, 1, {2})}},
      {"a stereo block with an odd byte drops the half frame",
       Blocks().extended(0xF000, 0, 1).voice(0, 0, {1, 2, 3}).terminator().bytes,
       {sound8(62500.0 / 2, 2, {1, 2})}},
      {"type 9 unsigned 8-bit, continued by type 2",
       Blocks().newVoice(22050, 8, 1, 0, {0x81, 0x7F}).continuation({0x90}).terminator().bytes,
       {sound8(22050, 1, {0x81, 0x7F, 0x90})}},
      {"type 9 signed 16-bit stereo",
       Blocks()
           .newVoice(44100, 16, 2, 4, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x55})
           .terminator()
           .bytes,
       {sound16(44100, 2, {1, -1, -32768, 32767})}},
      {"type 9 of another codec is passed over",
       Blocks().newVoice(8000, 8, 1, 1, {1, 2, 3}).continuation({4}).voice(0x9C, 0, {5}).terminator().bytes,
       {sound8(rate10k, 1, {5})}},
      {"type 9 with no channels is passed over",
       Blocks().newVoice(8000, 8, 0, 0, {1, 2}).voice(0x9C, 0, {5}).terminator().bytes,
       {sound8(rate10k, 1, {5})}},
      {"4-bit ADPCM: reference byte, then two codes a byte, continued with its state",
       Blocks().voice(0x9C, 1, {0x80, 0x77, 0x70}).continuation({0x0F}).terminator().bytes,
       {sound8(rate10k, 1, {0x87, 0x96, 0xB4, 0xB8, 0xBA, 0xAB})}},
      {"2-bit ADPCM",
       Blocks().voice(0x9C, 3, {0x10, 0x55}).terminator().bytes,
       {sound8(rate10k, 1, {0x11, 0x14, 0x1A, 0x26})}},
      {"2.6-bit ADPCM",
       Blocks().voice(0x9C, 2, {0x40, 0x6D}).terminator().bytes,
       {sound8(rate10k, 1, {0x43, 0x4A, 0x54})}},
      {"an ADPCM block holding only its reference byte",
       Blocks().voice(0x9C, 1, {0x40}).voice(0x9C, 0, {1}).terminator().bytes,
       {sound8(rate10k, 1, {1})}},
  };
}

TEST(BlockPlayerTest, PlaysEachBlockTypeAtTheSeam) {
  for (const auto& c : playerCases()) {
    // Reads of 1 frame put a read boundary between all frames, while 4096 is more than any case
    // holds, so a read must stop by itself where the rate changes or a marker follows.
    for (std::size_t readFrames : {1, 7, 4096}) {
      SCOPED_TRACE(std::string(c.label) + ", reads of " + std::to_string(readFrames));
      PlayOptions options;
      options.readFrames = readFrames;
      Played played = play(c.data, options);
      EXPECT_TRUE(played.ended);
      EXPECT_EQ(played.events, c.expected);
    }
  }
}

// A frame, a loop of `count` over two frames, a frame.
std::vector<std::uint8_t> loopBetweenTwoBlocks(std::uint16_t count) {
  // Gives 2 + 2 * passes frames in all, and each frame has its own value, so a missing or extra
  // pass shows in the samples.
  return Blocks()
      .voice(0x9C, 0, {0x10})
      .repeat(count)
      .voice(0x9C, 0, {0x20, 0x30})
      .repeatEnd()
      .voice(0x9C, 0, {0x40})
      .terminator()
      .bytes;
}

struct LoopEndCase {
  const char* label;
  std::uint16_t count;
  // Counted from the start of the loop, without the frame that comes before it.
  std::size_t requestAfterFrames;
  std::size_t passes;  // of the loop body, 2 frames each
};

TEST(BlockPlayerTest, RequestEndFinishesTheCurrentPassAndGoesOnAfterTheLoop) {
  const LoopEndCase cases[] = {
      {"endless, asked during the first pass", 0xFFFF, 1, 1},
      {"endless, asked during the fourth pass", 0xFFFF, 7, 4},
      {"count 3, asked during the second pass", 3, 3, 2},
      {"count 3, asked after the last pass began", 3, 7, 4},
  };
  // For the endless case with 7, the request comes after 8 frames: the leading one, three whole
  // passes and half of the fourth. That pass is finished, so the body sounds 4 times. In the last
  // case the loop is already in its final pass; the request is still accepted but changes nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto data = loopBetweenTwoBlocks(c.count);
    PlayOptions options;
    // Single-frame reads let the request fall in the middle of a pass; a larger read could run
    // past that point.
    options.readFrames = 1;
    options.requestEndAfterFrames = 1 + c.requestAfterFrames;
    Played played = play(data, options);
    ASSERT_TRUE(played.ended);
    EXPECT_EQ(played.requestTaken, std::optional<bool>(true));
    std::vector<std::uint8_t> expected = {0x10};
    for (std::size_t i = 0; i < c.passes; ++i) expected.insert(expected.end(), {0x20, 0x30});
    expected.push_back(0x40);
    // One event is enough, as there are no markers and the rate never changes.
    EXPECT_EQ(played.events, std::vector<Event>{sound8(rate10k, 1, expected)});
  }
}

TEST(BlockPlayerTest, RequestEndOutsideALoopIsRefused) {
  auto data = Blocks()
                  .voice(0x9C, 0, {1, 2, 3})
                  .repeat(1)
                  .voice(0x9C, 0, {4})
                  .repeatEnd()
                  .voice(0x9C, 0, {5, 6})
                  .terminator()
                  .bytes;
  // At 0 the request comes before the first read; at 6 the loop has been played and only the last
  // frame is left. Both are refused and the loop keeps its two passes.
  for (std::size_t at : {0, 6}) {
    SCOPED_TRACE(at);
    PlayOptions options;
    options.readFrames = 1;
    options.requestEndAfterFrames = at == 0 ? 0 : 6;
    Played played = play(data, options);
    EXPECT_EQ(played.requestTaken, std::optional<bool>(false));
    EXPECT_EQ(played.events, std::vector<Event>{sound8(rate10k, 1, {1, 2, 3, 4, 4, 5, 6})});
  }
}

TEST(BlockPlayerTest, AnEndlessLoopWithoutSoundStaysResponsive) {
  // Markers only: reads give nothing, but playback goes on until the loop is ended.
  auto data = Blocks().repeat(0xFFFF).marker(1).repeatEnd().voice(0x9C, 0, {0x33}).terminator().bytes;
  std::size_t markers = 0;
  sound::BlockPlayer player(data.data(), data.size(), [&](std::uint16_t) { ++markers; });
  std::int16_t out[8];
  sound::Stretch stretch;
  // A read has to return after a bounded amount of work even when no sound turns up, or this call
  // would never come back.
  EXPECT_EQ(player.read(out, 4, stretch), 0u);
  EXPECT_FALSE(player.ended());
  EXPECT_GT(markers, 100u);
  // The loop is still the current one between reads, so the request is accepted.
  EXPECT_TRUE(player.requestEnd());
  // Four frames are asked for, but the block after the loop holds just one.
  ASSERT_EQ(player.read(out, 4, stretch), 1u);
  EXPECT_EQ(out[0], (0x33 - 128) * 256);
  EXPECT_EQ(player.read(out, 4, stretch), 0u);
  EXPECT_TRUE(player.ended());
}

// Reads and skips taken in turn give the samples of the reads where a read alone would give
// them, and the skips count what they passed: a walk that skips loses nothing of its place,
// ADPCM state included.
TEST(BlockPlayerTest, SkipPassesOverWhatReadWouldGive) {
  for (const auto& c : playerCases()) {
    SCOPED_TRACE(c.label);
    // No marker handler is given, although some cases hold markers; they must be passed without
    // one.
    sound::BlockPlayer reader(c.data.data(), c.data.size(), {});
    sound::BlockPlayer skipper(c.data.data(), c.data.size(), {});
    std::int16_t wanted[4];
    std::int16_t got[4];
    // Changes only after a frame was given, so reads that pass nothing but markers do not upset
    // the alternation.
    bool skipNow = false;
    int idle = 0;
    while (!reader.ended() && idle < 100) {
      sound::Stretch readStretch;
      sound::Stretch skipStretch;
      const std::size_t frames = reader.read(wanted, 1, readStretch);
      const std::size_t passed = skipNow ? skipper.skip(1, skipStretch) : skipper.read(got, 1, skipStretch);
      // Holds for 0 as well: a skip must stop at the same places as a read, or the two players
      // would drift apart.
      ASSERT_EQ(passed, frames);
      idle = frames == 0 ? idle + 1 : 0;
      if (frames == 0) continue;
      EXPECT_EQ(skipStretch.rateHz, readStretch.rateHz);
      EXPECT_EQ(skipStretch.channels, readStretch.channels);
      EXPECT_EQ(skipStretch.silence, readStretch.silence);
      // Only a read fills the buffer. In the 4-bit ADPCM case the skipper reads 0x87, skips 0x96
      // and must then read 0xB4, which works only if the skip carried the decoder state along.
      if (!skipNow) {
        for (int i = 0; i < readStretch.channels; ++i) EXPECT_EQ(got[i], wanted[i]) << "sample " << i;
      }
      skipNow = !skipNow;
    }
    EXPECT_TRUE(skipper.ended());
  }
}

TEST(BlockPlayerTest, SilenceAndUnknownPacksAreToldApartFromSound) {
  // The voice samples are 0x80, which decodes to 0 just like silence, so only the flag can tell
  // them apart. The stream holds no markers, because a read of 0 frames ends the loop below.
  auto data = Blocks()
                  .voice(0x9C, 0, {0x80})
                  .silence(3, 0x38)
                  .voice(0x9C, 7, {1, 2})
                  .voice(0x9C, 0, {0x80})
                  .terminator()
                  .bytes;
  sound::BlockPlayer player(data.data(), data.size(), {});
  std::vector<bool> silences;
  std::int16_t out[8];
  sound::Stretch stretch;
  while (player.read(out, 4, stretch) > 0) silences.push_back(stretch.silence);
  // One entry for each block: every block is shorter than the 4 frames asked for, and a read does
  // not run from silence into sound, even where the rate stays at 10000 Hz.
  EXPECT_EQ(silences, (std::vector<bool>{false, true, true, false}));
}

// The loop events, with the frames played before each and requestEnd() called from the
// handler, as an off-line renderer ends an endless loop after a number of passes.
struct LoopEventCase {
  const char* label;
  std::uint16_t count;
  int endAfterPasses;  // 0: never asked
  // One entry for each pass begun, then one for the end; the frame total is worked out from this.
  std::vector<std::string> expected;
};

TEST(BlockPlayerTest, LoopEventsTellWhereEachPassBeginsAndTheLoopEnds) {
  const LoopEventCase cases[] = {
      {"count 0: one pass", 0, 0, {"begin 0 at 1", "end at 3"}},
      {"count 2: three passes", 2, 0, {"begin 2 at 1", "next at 3", "next at 5", "end at 7"}},
      {"endless, ended in the first pass", 0xFFFF, 1, {"begin endless at 1", "end at 3"}},
      {"endless, ended after three passes",
       0xFFFF,
       3,
       {"begin endless at 1", "next at 3", "next at 5", "end at 7"}},
      {"count 5, ended after two passes", 5, 2, {"begin 5 at 1", "next at 3", "end at 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto data = loopBetweenTwoBlocks(c.count);
    sound::BlockPlayer player(data.data(), data.size(), {});
    std::vector<std::string> events;
    std::size_t frames = 0;
    int passes = 0;
    // Called from within read(), before its result is added to the frame count. With reads of one
    // frame the count is therefore the exact number of frames played before the event.
    player.setLoopHandler([&](const sound::LoopEvent& e) {
      const std::string at = " at " + std::to_string(frames);
      switch (e.kind) {
        case sound::LoopEvent::Kind::Begin:
          events.push_back("begin " + (e.endless ? std::string("endless") : std::to_string(e.count)) + at);
          passes = 1;
          break;
        case sound::LoopEvent::Kind::NextPass:
          events.push_back("next" + at);
          ++passes;
          break;
        case sound::LoopEvent::Kind::End: events.push_back("end" + at); break;
      }
      // With 3 passes wanted, the request goes out at the second "next", when the third pass
      // begins at frame 5, and the loop ends at 7. The end event is left out because the pass
      // count still matches there and would ask again.
      if (e.kind != sound::LoopEvent::Kind::End && passes == c.endAfterPasses) {
        EXPECT_TRUE(player.requestEnd());
      }
    });
    std::int16_t out[2];
    sound::Stretch stretch;
    for (int reads = 0; !player.ended() && reads < 1000; ++reads) frames += player.read(out, 1, stretch);
    EXPECT_TRUE(player.ended());
    EXPECT_EQ(events, c.expected);
    // Two frames lie outside the loop and each pass adds two. The case with count 2 expects four
    // events, so three passes and 8 frames.
    EXPECT_EQ(frames, 2u + 2u * (c.expected.size() - 1));
  }
}

TEST(BlockPlayerTest, NoDataEndsAtOnce) {
  // The size is ignored when there is no data, but a read is made before the end is checked.
  sound::BlockPlayer player(nullptr, 100, {});
  std::int16_t out[2];
  sound::Stretch stretch;
  EXPECT_EQ(player.read(out, 1, stretch), 0u);
  EXPECT_TRUE(player.ended());
  // A player made without data counts as ended before any read.
  sound::BlockPlayer idle;
  EXPECT_TRUE(idle.ended());
}

}  // namespace
