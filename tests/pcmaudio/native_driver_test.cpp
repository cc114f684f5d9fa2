#include "pcmaudio/native_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/poller_wake.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "tests/pcmaudio/driver_call_support.h"
#include "tests/sound/tone_level_support.h"
#include "tests/sound/voice_blocks_support.h"

namespace {

using pcmtest::Blocks;
namespace fn = vox::driverFunction;

// Where the tests have the driver keep its status word: 0xFFFF while it plays or records, the last
// nonzero marker reached during playback, and 0 when idle.
constexpr host::FarPtr statusAt{host::programDataSegment, 0x0010};

// The driver on a hand-pumped device, with one DOS block for voice data.
class NativeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::powerOn();
    makeDriver({});
  }
  void TearDown() override {
    // The driver and the device it owns go before the machine is powered on again.
    driver_.reset();
    host::powerOn();
  }

  // Replaces the driver and its device. The driver owns the device, so device_ is taken before the
  // move and is valid only as long as this driver lives.
  void makeDriver(pcmaudio::ManualAudioDevice::Options options) {
    driver_.reset();
    auto device = std::make_unique<pcmaudio::ManualAudioDevice>(options);
    device_ = device.get();
    driver_ = std::make_unique<pcmaudio::NativeDriver>(std::move(device));
  }

  // Returns what the call leaves in AX, which is the `ax` passed in when the function is unknown.
  std::uint16_t call(std::uint16_t function, std::uint16_t ax = 0, host::FarPtr esdi = {},
                     std::uint32_t dxcx = 0) {
    return pcmtest::callDriver(*driver_, function, ax, esdi, dxcx);
  }
  std::uint16_t status() const { return host::atomicPeekWord(statusAt); }

  // Initialised, with the status word handed over.
  void ready() {
    ASSERT_EQ(call(fn::initialise), 0);
    // A nonzero value first, so that the 0 read below proves that handing over the address wrote
    // the word.
    host::atomicPokeWord(statusAt, 0x1234);
    call(fn::setStatusAddress, 0, statusAt);
    ASSERT_EQ(status(), 0);
  }

  // A DOS block of `paragraphs` holding `data` at its start.
  host::FarPtr place(const std::vector<std::uint8_t>& data, std::uint16_t paragraphs = 0x100) {
    // A paragraph is 16 bytes, so the default of 0x100 gives 4096 bytes; `data` has to fit in the
    // block.
    auto block = host::dosAllocate(paragraphs);
    EXPECT_FALSE(block.failed);
    host::FarPtr at{block.segment, 0};
    for (std::size_t i = 0; i < data.size(); ++i)
      host::pokeByte(at.plus(static_cast<std::uint16_t>(i)), data[i]);
    return at;
  }

  // The output's left channel; the tests play mono, which sounds the same on both.
  std::vector<std::int16_t> pull(std::size_t frames) {
    const auto stereo = device_->pullOutput(frames);
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
      EXPECT_EQ(stereo[i], stereo[i + 1]) << "frame " << i / 2 << " differs between the channels";
      left.push_back(stereo[i]);
    }
    return left;
  }

  std::unique_ptr<pcmaudio::NativeDriver> driver_;
  pcmaudio::ManualAudioDevice* device_ = nullptr;
};

// The 16-bit output expected for unsigned 8-bit samples: 0x90 gives (144 - 128) * 256 = 4096, and
// 0x80 gives 0.
std::vector<std::int16_t> pcm(std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::int16_t> out;
  for (auto b : bytes) out.push_back(static_cast<std::int16_t>((b - 128) * 256));
  return out;
}

// Voice at the output's own rate, so that samples come out unchanged.
Blocks voiceAtOutputRate(const std::vector<std::uint8_t>& samples) {
  return Blocks().newVoice(44100, 8, 1, 0, samples);
}

TEST_F(NativeDriverTest, VersionSettingsAndInitialisation) {
  EXPECT_EQ(call(fn::getVersion), 0x010A);
  call(fn::setIoAddress, 0x240);
  call(fn::setInterrupt, 0xFFD0);
  EXPECT_EQ(driver_->ioAddress(), 0x240);
  EXPECT_EQ(driver_->interruptNumber(), 0xFFD0);
  EXPECT_EQ(call(fn::initialise), 0);
  EXPECT_EQ(driver_->outputRateHz(), 44100);
  EXPECT_EQ(call(fn::initialise), 0) << "a second initialisation finds the output open";
  constexpr std::uint16_t noSuchFunction = 99;
  EXPECT_EQ(call(noSuchFunction, 0x5555), 0x5555) << "an unknown function does nothing";

  // A device whose output will not open makes initialisation return 1, and the later calls must
  // still work.
  makeDriver({.outputOpens = false});
  EXPECT_EQ(call(fn::initialise), 1);
  // Without an output, playback ends as soon as it starts.
  call(fn::setStatusAddress, 0, statusAt);
  call(fn::play, 0, place(voiceAtOutputRate({1, 2}).terminator().bytes));
  EXPECT_EQ(status(), 0);
}

TEST_F(NativeDriverTest, StatusWordFollowsPlaybackAndMarkers) {
  // Before function 5 the driver has no status word and writes nothing.
  host::atomicPokeWord(statusAt, 0x1234);
  ASSERT_EQ(call(fn::initialise), 0);
  call(fn::play, 0, place(voiceAtOutputRate({1}).terminator().bytes));
  EXPECT_EQ(status(), 0x1234);
  call(fn::stop);
  call(fn::setStatusAddress, 0, statusAt);
  EXPECT_EQ(status(), 0);

  // Markers 5 and 0 both lie between samples 0x91 and 0x92, yet the word reads 5 afterwards: a
  // marker of 0 leaves it alone, since 0 would look like the end of playback.
  auto data = voiceAtOutputRate({0x90, 0x91})
                  .marker(5)
                  .block(1, {})
                  .marker(0)
                  .raw(voiceAtOutputRate({0x92}).bytes)
                  .marker(3)
                  .raw(voiceAtOutputRate({0x93}).bytes)
                  .terminator()
                  .bytes;
  call(fn::play, 0, place(data));
  EXPECT_EQ(status(), 0xFFFF) << "busy by the time function 6 returns";
  std::vector<std::uint16_t> seen;
  std::vector<std::int16_t> out;
  // One frame at a time ties each status to the sample just given; the last two frames lie past
  // the terminator and are silent.
  for (int i = 0; i < 6; ++i) {
    auto one = pull(1);
    out.push_back(one[0]);
    seen.push_back(status());
  }
  auto expected = pcm({0x90, 0x91, 0x92, 0x93});
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(out, expected);
  // A marker is taken when its place in the sound is reached: at the output's own rate, where
  // the filter holds nothing back, as the frame after it is given.
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 5, 3, 0, 0}));
}

TEST_F(NativeDriverTest, PauseHoldsThePositionAndContinueResumes) {
  ready();
  call(fn::play, 0, place(voiceAtOutputRate({0x81, 0x82, 0x83, 0x84, 0x85}).terminator().bytes));
  EXPECT_EQ(pull(2), pcm({0x81, 0x82}));
  call(fn::pause);
  // Frames pulled during the pause are silent and use up no voice data, so 0x83 is still next
  // after the resume.
  EXPECT_EQ(pull(3), std::vector<std::int16_t>(3, 0));
  EXPECT_EQ(status(), 0xFFFF);
  call(fn::resume);
  EXPECT_EQ(pull(3), pcm({0x83, 0x84, 0x85}));
  // Runs the player past the last sample, so that it meets the terminator before the status is
  // read.
  pull(2);
  EXPECT_EQ(status(), 0);
}

// A program that polls while the driver works waits for the driver's wake without a time
// bound: the promise must hold exactly while stores will come, or the poll sleeps for ever.
TEST_F(NativeDriverTest, WakesArePromisedExactlyWhileTheDriverWorks) {
  ready();
  EXPECT_FALSE(host::pollerWakesPromised()) << "idle";
  call(fn::play, 0, place(voiceAtOutputRate({0x81, 0x82, 0x83}).terminator().bytes));
  EXPECT_TRUE(host::pollerWakesPromised()) << "playing";
  call(fn::pause);
  EXPECT_FALSE(host::pollerWakesPromised()) << "paused: nothing is stored until it goes on";
  call(fn::resume);
  EXPECT_TRUE(host::pollerWakesPromised()) << "playing again";
  pull(5);
  EXPECT_EQ(status(), 0);
  EXPECT_FALSE(host::pollerWakesPromised()) << "played to the end";
  const host::FarPtr buffer = place({}, 0x2000);
  call(fn::setOutput, 0);
  call(fn::record, 11000, buffer.plus(26), 100);
  EXPECT_TRUE(host::pollerWakesPromised()) << "recording";
  call(fn::stop);
  EXPECT_FALSE(host::pollerWakesPromised()) << "stopped";
}

TEST_F(NativeDriverTest, StopEndsPlaybackAtOnce) {
  ready();
  // Only 10 of the 100 samples are pulled, so the silence that follows comes from the stop and not
  // from the end of the data.
  call(fn::play, 0, place(voiceAtOutputRate(std::vector<std::uint8_t>(100, 0xA0)).terminator().bytes));
  pull(10);
  call(fn::stop);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(pull(4), std::vector<std::int16_t>(4, 0));
  EXPECT_EQ(call(fn::requestEnd, 1), 1) << "nothing plays, so there is no loop to end";
}

TEST_F(NativeDriverTest, RequestEndInsideALoopEndsItAfterThePass) {
  ready();
  auto data = Blocks()
                  .repeat(0xFFFF)
                  .raw(voiceAtOutputRate({0x90, 0x91}).bytes)
                  .repeatEnd()
                  .raw(voiceAtOutputRate({0xA0}).bytes)
                  .terminator()
                  .bytes;
  call(fn::play, 0, place(data));
  EXPECT_EQ(call(fn::requestEnd, 1), 1) << "not in the loop until the player has reached it";
  // Five frames stop halfway through the third pass. After the request the pass still gives its
  // 0x91, and then the block behind the loop plays 0xA0.
  EXPECT_EQ(pull(5), pcm({0x90, 0x91, 0x90, 0x91, 0x90}));
  EXPECT_EQ(call(fn::requestEnd, 1), 0);
  EXPECT_EQ(pull(4), (std::vector<std::int16_t>{pcm({0x91})[0], pcm({0xA0})[0], 0, 0}));
  EXPECT_EQ(status(), 0);

  // Outside a loop the request is refused and playback goes on.
  call(fn::play, 0, place(voiceAtOutputRate({0x90, 0x91, 0x92}).terminator().bytes));
  pull(1);
  EXPECT_EQ(call(fn::requestEnd, 1), 1);
  EXPECT_EQ(status(), 0xFFFF);
  EXPECT_EQ(pull(2), pcm({0x91, 0x92}));
}

TEST_F(NativeDriverTest, PlaybackStaysInsideTheDosBlockOfItsData) {
  ready();
  // The voice block's length runs past the end of its DOS block, and right after that block
  // lies another voice block, which must not play.
  auto inside = voiceAtOutputRate({0x90, 0x91, 0x92, 0x93}).bytes;
  // The voice block takes 4 + 12 + 4 = 20 bytes, and the fill brings it to the 32 bytes of two
  // paragraphs.
  inside.resize(32, 0x55);
  // The low length byte now claims 12 bytes of fields and 40 samples. Only 16 samples lie inside
  // the DOS block: the four real ones and 12 bytes of fill.
  inside[1] = 12 + 40;
  const host::FarPtr at = place(inside, 2);
  const host::FarPtr next = place(voiceAtOutputRate({0xF0, 0xF1}).terminator().bytes, 2);
  // Two paragraphs of data and one for the header DOS keeps before the next block.
  ASSERT_EQ(next.segment, at.segment + 3) << "the blocks lie one after the other";
  call(fn::play, 0, at);
  auto expected = pcm({0x90, 0x91, 0x92, 0x93});
  expected.insert(expected.end(), 12, pcm({0x55})[0]);
  expected.insert(expected.end(), 4, 0);
  EXPECT_EQ(pull(20), expected);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(host::memoryFaults(), 0u);

  // A pointer into no DOS block plays nothing at all.
  call(fn::play, 0, host::FarPtr{0x9000, 0});
  EXPECT_EQ(status(), 0);
}

TEST_F(NativeDriverTest, MuteSilencesTheOutputWhileItLasts) {
  ready();
  call(fn::setOutput, 0);
  EXPECT_TRUE(driver_->muted());
  call(fn::play, 0, place(voiceAtOutputRate({0x90, 0x91, 0x92}).terminator().bytes));
  // Muting differs from a pause: the position moves on, so 0x90 is lost and 0x91 is the first
  // sample heard.
  EXPECT_EQ(pull(1), std::vector<std::int16_t>(1, 0));
  call(fn::setOutput, 1);
  EXPECT_FALSE(driver_->muted());
  EXPECT_EQ(pull(2), pcm({0x91, 0x92}));
}

// A recorded voice block as it lies in memory, with `after` being the byte that follows it.
struct RecordingView {
  std::uint8_t type;
  std::uint32_t length;
  std::uint8_t timeConstant;
  std::uint8_t pack;
  std::vector<std::uint8_t> samples;
  std::uint8_t after;
};

RecordingView readRecording(host::FarPtr at) {
  const std::uint32_t base = at.linear();
  // Builds a new segment for each byte and keeps the offset below 16, so that a block longer than
  // 64 KB is read without the offset wrapping.
  auto byte = [&](std::uint32_t i) {
    return host::peekByte(host::FarPtr{static_cast<std::uint16_t>((base + i) >> 4),
                                       static_cast<std::uint16_t>((base + i) & 15)});
  };
  RecordingView view{byte(0), vox::blockLength(byte(1), byte(2), byte(3)), byte(4), byte(5), {}, 0};
  // The length counts the time constant and pack bytes too, so samples number two fewer; the check
  // on 2 keeps the unsigned subtraction from wrapping.
  for (std::uint32_t i = 0; view.length >= 2 && i < view.length - 2; ++i) view.samples.push_back(byte(6 + i));
  view.after = byte(4 + view.length);
  return view;
}

// The default time constant is that of 11000 Hz: 256 - 1000000 / 11000 is about 165, or 0xA5.
void expectWellFormed(host::FarPtr at, const std::vector<std::uint8_t>& samples,
                      std::uint8_t timeConstant = 0xA5) {
  const RecordingView view = readRecording(at);
  EXPECT_EQ(view.type, 1);
  EXPECT_EQ(view.length, 2 + samples.size());
  EXPECT_EQ(view.timeConstant, timeConstant);
  EXPECT_EQ(view.pack, 0);
  EXPECT_EQ(view.samples, samples);
  EXPECT_EQ(view.after, 0) << "terminator";
}

TEST_F(NativeDriverTest, RecordingFillsOneBlockAndEndsWhenTheRoomIsFull) {
  ready();
  const host::FarPtr buffer = place({}, 0x2000);
  const host::FarPtr at = buffer.plus(26);
  call(fn::setOutput, 0);
  // Seven bytes go to the block's own needs (4 of type and length, 2 of fields, 1 terminator),
  // which leaves room for six samples.
  call(fn::record, 11000, at, 7 + 6);
  EXPECT_EQ(status(), 0xFFFF);
  EXPECT_TRUE(device_->inputOpen());
  EXPECT_EQ(device_->inputRateHz(), 11000);
  // The block is complete with its terminator before any input comes, and again after each push,
  // so memory can be read at any of these points.
  expectWellFormed(at, {});
  ASSERT_TRUE(device_->pushInput({10, 11, 12}));
  expectWellFormed(at, {10, 11, 12});
  EXPECT_EQ(status(), 0xFFFF);
  // Three of these five samples fit; 16 and 17 are dropped and the recording ends.
  device_->pushInput({13, 14, 15, 16, 17});
  expectWellFormed(at, {10, 11, 12, 13, 14, 15});
  EXPECT_EQ(status(), 0);
  device_->pushInput({18});
  expectWellFormed(at, {10, 11, 12, 13, 14, 15});
  // Unmuting after the recording lets the input go.
  call(fn::setOutput, 1);
  EXPECT_FALSE(device_->inputOpen());
}

// An input that opens at its own rate: the driver resamples it to the recording's, keeping the
// band below the recording's half rate and filtering out what would alias into it.
TEST_F(NativeDriverTest, InputAtAnotherRateIsResampledToTheRecordingsRate) {
  struct Case {
    double toneHz;
    double heardAtHz;  // where the tone lies in the recording (an alias, if not filtered)
    double minDb, maxDb;
  };
  const Case cases[] = {
      {1000, 1000, -6.3, -5.8},  // in band, at half scale: kept
      {5000, 3000, -1000, -50},  // above the recording's 4 kHz: not folded back to 3 kHz
  };
  constexpr int deviceRate = 48000;
  constexpr int recordingRate = 8000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toneHz);
    host::powerOn();
    makeDriver({.inputRateHz = deviceRate});
    ready();
    const host::FarPtr at = place({}, 0x2000).plus(26);
    call(fn::record, recordingRate, at, 100000);
    ASSERT_EQ(status(), 0xFFFF);
    const std::size_t frames = 3 * deviceRate;
    for (std::size_t done = 0; done < frames; done += 480) {
      std::vector<float> batch(480);
      for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.toneHz * double(done + i) / deviceRate));
      ASSERT_TRUE(device_->pushInputSamples(batch));
    }
    call(fn::stop);
    const RecordingView view = readRecording(at);
    // All but what the filter still holds (under an eighth of a second), at the recording's rate.
    EXPECT_LE(view.samples.size(), frames * recordingRate / deviceRate);
    EXPECT_GE(view.samples.size(), frames * recordingRate / deviceRate - recordingRate / 8);
    std::vector<float> levels;
    for (std::uint8_t u : view.samples) levels.push_back((u - 128) / 128.0f);
    const double db = pcmtest::levelDb(levels, c.heardAtHz, recordingRate);
    EXPECT_GE(db, c.minDb);
    EXPECT_LE(db, c.maxDb);
  }
}

TEST_F(NativeDriverTest, StopPartWayLeavesAWellFormedRecording) {
  ready();
  const host::FarPtr at = place({}, 0x2000).plus(26);
  // The whole rest of the DOS block: 0x2000 paragraphs are 131072 bytes, less the 26 skipped.
  call(fn::record, 11000, at, 131046);
  device_->pushInput({1, 2, 3, 4});
  call(fn::stop);
  EXPECT_EQ(status(), 0);
  EXPECT_FALSE(device_->inputOpen());
  expectWellFormed(at, {1, 2, 3, 4});
}

TEST_F(NativeDriverTest, RecordingRoomNeverReachesPastItsDosBlock) {
  ready();
  const host::FarPtr at = place({}, 1).plus(4);  // 12 bytes to the block's end
  const host::FarPtr next = place(std::vector<std::uint8_t>(16, 0x77), 1);
  call(fn::record, 11000, at, 131046);
  device_->pushInput(std::vector<std::uint8_t>(20, 0x42));
  EXPECT_EQ(status(), 0);
  // The 12 bytes left in the block count, not the larger room asked for: 12 - 7 = 5 samples.
  expectWellFormed(at, std::vector<std::uint8_t>(5, 0x42));
  for (std::uint16_t i = 0; i < 16; ++i) EXPECT_EQ(host::peekByte(next.plus(i)), 0x77) << "byte " << i;
}

TEST_F(NativeDriverTest, RecordingThatCannotRunEndsAtOnce) {
  struct Case {
    const char* label;
    bool inputOpens;
    std::uint16_t rate;
    std::uint32_t room;
    bool block;  // an empty block is left
  };
  // A room of 7 holds an empty block with its terminator, while 6 does not, and then nothing may
  // be written.
  const Case cases[] = {
      {"no input device", false, 11000, 1000, true},
      {"rate 0", true, 0, 1000, true},
      {"room for the block but no samples", true, 11000, 7, true},
      {"room too small for the block", true, 11000, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host::powerOn();
    makeDriver({.inputOpens = c.inputOpens});
    ready();
    // The 0xEE fill shows which bytes the driver wrote, as an untouched block would not read as an
    // empty recording.
    const host::FarPtr at = place(std::vector<std::uint8_t>(16, 0xEE), 0x10);
    call(fn::record, c.rate, at, c.room);
    EXPECT_EQ(status(), 0);
    if (c.block) {
      // Rate 0 has no time constant to work out, and the field is left as 0.
      expectWellFormed(at, {}, c.rate == 0 ? 0 : 0xA5);
    } else {
      EXPECT_EQ(host::peekByte(at), 0xEE);
    }
  }
}

TEST_F(NativeDriverTest, StartingPlaybackEndsARecording) {
  ready();
  const host::FarPtr at = place({}, 0x100).plus(26);
  call(fn::record, 11000, at, 1000);
  device_->pushInput({9, 8});
  // Playing takes over from the unfinished recording: the input closes, the two samples stay as a
  // complete block, and the status remains busy, now for the playback.
  call(fn::play, 0, place(voiceAtOutputRate({0x90}).terminator().bytes));
  EXPECT_FALSE(device_->inputOpen());
  expectWellFormed(at, {9, 8});
  EXPECT_EQ(status(), 0xFFFF);
  EXPECT_EQ(pull(1), pcm({0x90}));
}

}  // namespace
