// The driver on SDL2 with its disk and dummy audio drivers: what it plays lands in a file,
// what it records comes from one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/voice_format.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "pcmaudio/native_driver.h"
#include "tests/cli/cli_support.h"
#include "tests/pcmaudio/driver_call_support.h"
#include "tests/sound/peer_support.h"
#include "tests/sound/voice_blocks_support.h"

namespace {

using pcmtest::Blocks;
namespace fn = vox::driverFunction;
using Clock = std::chrono::steady_clock;

constexpr host::FarPtr statusAt{host::programDataSegment, 0x0010};

// The voice file that the program saves from a recording: header, the block, the terminator.
std::vector<std::uint8_t> savedFile(const std::uint8_t* block) {
  const std::uint32_t length = vox::blockLength(block[1], block[2], block[3]);
  const std::size_t blockAndTerminator = vox::blockHeadSize + length + vox::terminatorSize;
  return fixtures::toBytes(fixtures::headerTemplate() +
                           std::string(reinterpret_cast<const char*>(block), blockAndTerminator));
}

class SdlEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { host::powerOn(); }
  void TearDown() override {
    driver_.reset();
    for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN"}) unsetenv(name);
    host::powerOn();
  }

  void useAudioDriver(const std::string& name,
                      pcmaudio::NativeDriver::Clock::duration restAfter = pcmaudio::NativeDriver::neverRest) {
    setenv("SDL_AUDIODRIVER", name.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
    driver_ = std::make_unique<pcmaudio::NativeDriver>(pcmaudio::makeSdlAudioDevice(), restAfter);
  }

  std::uint16_t call(std::uint16_t function, std::uint16_t ax = 0, host::FarPtr esdi = {},
                     std::uint32_t dxcx = 0) {
    return pcmtest::callDriver(*driver_, function, ax, esdi, dxcx);
  }
  static std::uint16_t status() { return host::atomicPeekWord(statusAt); }
  static bool waitForIdle() {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (status() != 0) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static bool waitForInputRead(const std::filesystem::path& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (cli::readOffset(getpid(), path) == 0) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  host::FarPtr place(const std::vector<std::uint8_t>& data) {
    auto block = host::dosAllocate(0x2000);
    EXPECT_FALSE(block.failed);
    std::copy(data.begin(), data.end(), host::hostPointer(host::FarPtr{block.segment, 0}, 0x20000));
    return host::FarPtr{block.segment, 0};
  }

  // Records from a long fed file through the disk driver and stops after a while; returns
  // the voice file that the program would save from it.
  std::vector<std::uint8_t> recordAndStopPartWay() {
    pcmtest::writeFile(dir_ / "in.raw", pcmtest::randomBytes(11000 * 5, 12));
    useAudioDriver("disk");
    EXPECT_EQ(call(fn::initialise), 0);
    call(fn::setStatusAddress, 0, statusAt);
    const host::FarPtr at = place({}).plus(26);
    call(fn::record, 11000, at, 131046);
    // Stop once the input has started to flow: SDL's own thread has read the fed file.
    EXPECT_TRUE(waitForInputRead(dir_ / "in.raw")) << "the fed file was never read";
    call(fn::stop);
    EXPECT_EQ(status(), 0);
    const std::uint8_t* block = host::hostPointer(at, 131046);
    const std::uint32_t length = vox::blockLength(block[1], block[2], block[3]);
    EXPECT_GE(length, 2u);
    EXPECT_LE(length, 131046u - 5);
    return savedFile(block);
  }

  cli::TempDir dir_;
  std::unique_ptr<pcmaudio::NativeDriver> driver_;
};

struct Run {
  std::int16_t value;
  std::size_t length;
};

// Runs of equal samples, leaving out the short ramps that interpolation puts between them.
std::vector<Run> plateaus(const std::vector<std::int16_t>& samples, std::size_t shortest) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < samples.size();) {
    std::size_t j = i;
    while (j < samples.size() && samples[j] == samples[i]) ++j;
    if (j - i >= shortest) runs.push_back({samples[i], j - i});
    i = j;
  }
  return runs;
}

std::int16_t s(std::uint8_t u) { return static_cast<std::int16_t>((u - 128) * 256); }

// Where `x` first crosses `level` (upwards when `rising`) at or after `from`, to a fraction
// of a frame; -1 when it never does.
double crossing(const std::vector<double>& x, std::size_t from, double level, bool rising) {
  for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i) {
    const bool crossed = rising ? (x[i - 1] < level && x[i] >= level) : (x[i - 1] > level && x[i] <= level);
    if (crossed) return static_cast<double>(i - 1) + (level - x[i - 1]) / (x[i] - x[i - 1]);
  }
  return -1;
}

// The disk output holds interleaved stereo at the output's rate: each stretch lasts its time
// (a change of level crosses half way where one stretch ends and the next begins), and the
// stereo stretch keeps its channels in order, left first.
TEST_F(SdlEndToEndTest, PlayedFileLandsInTheDiskOutputWithItsTiming) {
  useAudioDriver("disk");
  ASSERT_EQ(call(fn::initialise), 0);
  const int rate = driver_->outputRateHz();
  ASSERT_EQ(rate, 44100);
  call(fn::setStatusAddress, 0, statusAt);
  std::vector<std::uint8_t> stereo;
  for (int i = 0; i < 200; ++i)
    stereo.insert(stereo.end(), {0x00, 0x10, 0x00, 0x60});  // left 1000h, right 6000h
  const auto data = Blocks()
                        .voice(0x9C, 0, std::vector<std::uint8_t>(500, 0x40))             // 50 ms at 10000 Hz
                        .silence(250, 0x38)                                               // 50 ms at 5000 Hz
                        .newVoice(22050, 8, 1, 0, std::vector<std::uint8_t>(1323, 0xC0))  // 60 ms
                        .repeat(1)
                        .newVoice(11025, 16, 2, 4, stereo)  // 200 stereo frames, twice
                        .repeatEnd()
                        .terminator()
                        .bytes;
  call(fn::play, 0, place(data));
  ASSERT_TRUE(waitForIdle());
  driver_.reset();  // closes the device, so that the file is complete

  const auto bytes = pcmtest::readFile(dir_ / "out.raw");
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  // The silence before the play, in case the file starts with the sound.
  std::vector<double> left{0}, right{0};
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    left.push_back(out[i]);
    right.push_back(out[i + 1]);
  }
  const auto first = std::find_if(left.begin(), left.end(), [](double v) { return v != 0; });
  ASSERT_NE(first, left.end()) << "nothing was played";
  // The sound starts on its first frame, and lies half a period of its first rate early (a
  // frame sounds over its period; see stretch_mixer.h).
  const double down = static_cast<double>(first - left.begin()) - 0.5 * rate / 10000;
  const double toSilence = crossing(left, static_cast<std::size_t>(down) + 10, s(0x40) / 2.0, true);
  const double toC0 = crossing(left, static_cast<std::size_t>(toSilence) + 10, s(0xC0) / 2.0, true);
  const double toStereo =
      crossing(left, static_cast<std::size_t>(toC0) + 10, (s(0xC0) + 0x1000) / 2.0, false);
  const double end = crossing(left, static_cast<std::size_t>(toStereo) + 10, 0x1000 / 2.0, false);
  const double rightUp = crossing(right, static_cast<std::size_t>(toC0) + 10, (s(0xC0) + 0x6000) / 2.0, true);
  const double rightEnd = crossing(right, static_cast<std::size_t>(rightUp) + 10, 0x6000 / 2.0, false);
  const struct {
    const char* what;
    double from, to, seconds;
  } expected[] = {
      {"10000 Hz", down, toSilence, 0.05},
      {"the silence", toSilence, toC0, 0.05},
      {"22050 Hz", toC0, toStereo, 0.06},
      {"stereo, left", toStereo, end, 400 / 11025.0},
      {"stereo, right", rightUp, rightEnd, 400 / 11025.0},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.what);
    ASSERT_GE(e.to, 0) << "no such change";
    ASSERT_GT(e.to, e.from);
    EXPECT_NEAR(e.to - e.from, e.seconds * rate, 1.5);
  }
  EXPECT_NEAR(toStereo, rightUp, 2.0) << "the channels change together";
  const auto middle = static_cast<std::size_t>((toStereo + end) / 2);
  EXPECT_NEAR(left[middle], 0x1000, 16) << "left first";
  EXPECT_NEAR(right[middle], 0x6000, 16);
  // Silence follows the end.
  const auto after = static_cast<std::size_t>(end) + 100 - 1;
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(std::min(2 * after, out.size())), out.end(),
                          [](std::int16_t v) { return v == 0; }));
}

TEST_F(SdlEndToEndTest, NoOutputDeviceIsACardError) {
  useAudioDriver("no-such-audio-driver");
  EXPECT_EQ(call(fn::initialise), 1);
  call(fn::setStatusAddress, 0, statusAt);
  call(fn::play, 0, place(Blocks().voice(0x9C, 0, {1, 2, 3}).terminator().bytes));
  EXPECT_EQ(status(), 0);
}

TEST_F(SdlEndToEndTest, DummyOutputPlaysToTheEnd) {
  useAudioDriver("dummy");
  ASSERT_EQ(call(fn::initialise), 0);
  call(fn::setStatusAddress, 0, statusAt);
  call(
      fn::play, 0,
      place(Blocks().marker(0x0042).voice(0xCE, 0, std::vector<std::uint8_t>(400, 0x90)).terminator().bytes));
  EXPECT_NE(status(), 0);
  EXPECT_TRUE(waitForIdle());
}

// The dummy output goes to rest once nothing plays and opens again for the next play; the disk
// output stays open, so that its file holds both plays and the silence between them.
TEST_F(SdlEndToEndTest, OutputRestsBetweenPlaysUnlessItWritesAFile) {
  for (const bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "disk" : "dummy");
    driver_.reset();
    std::filesystem::remove(dir_ / "out.raw");
    const auto rest = std::chrono::milliseconds(50);
    useAudioDriver(disk ? "disk" : "dummy", rest);
    ASSERT_EQ(call(fn::initialise), 0);
    call(fn::setStatusAddress, 0, statusAt);
    const auto data = place(Blocks().voice(0x9C, 0, std::vector<std::uint8_t>(500, 0x40)).terminator().bytes);
    for (int play = 0; play < 2; ++play) {
      call(fn::play, 0, data);
      EXPECT_EQ(status(), 0xFFFF) << "play " << play;
      ASSERT_TRUE(waitForIdle());
      // Watched until it rests, or for a good while past the rest time when it must not.
      const auto until = Clock::now() + (disk ? 6 * rest : std::chrono::seconds(30));
      while (driver_->outputOpen() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(driver_->outputOpen(), disk) << "play " << play;
    }
    driver_.reset();  // closes the device, so that the file is complete
    if (!disk) continue;
    const auto bytes = pcmtest::readFile(dir_ / "out.raw");
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    // Two plays of 50 ms, apart by at least the rest time that went by in silence.
    const auto runs = plateaus(out, 100);
    std::vector<std::size_t> sounding;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].value == s(0x40)) sounding.push_back(i);
    }
    ASSERT_EQ(sounding.size(), 2u);
    ASSERT_EQ(sounding[1], sounding[0] + 2);
    EXPECT_EQ(runs[sounding[0] + 1].value, 0);
    EXPECT_GE(runs[sounding[0] + 1].length, static_cast<std::size_t>(44100 * 6 / 20));
  }
}

TEST_F(SdlEndToEndTest, RecordingHoldsExactlyTheFedSamples) {
  const auto fed = pcmtest::randomBytes(3000, 11);
  pcmtest::writeFile(dir_ / "in.raw", fed);
  useAudioDriver("disk");
  ASSERT_EQ(call(fn::initialise), 0);
  call(fn::setStatusAddress, 0, statusAt);
  const host::FarPtr at = place({}).plus(26);
  call(fn::setOutput, 0);
  call(fn::record, 11000, at, 7 + static_cast<std::uint32_t>(fed.size()));
  EXPECT_EQ(status(), 0xFFFF);
  ASSERT_TRUE(waitForIdle());
  call(fn::setOutput, 1);
  const std::uint8_t* block = host::hostPointer(at, 7 + 3000);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(vox::blockLength(block[1], block[2], block[3]), 2u + 3000);
  EXPECT_EQ(block[4], 0xA5);
  EXPECT_EQ(block[5], 0);
  EXPECT_TRUE(std::equal(fed.begin(), fed.end(), block + 6));
  EXPECT_EQ(block[6 + 3000], 0);
}

TEST_F(SdlEndToEndTest, StopPartWayLeavesAWellFormedBlock) {
  const auto file = recordAndStopPartWay();
  ASSERT_GE(file.size(), vox::headerSize + 7);
  const std::uint8_t* block = file.data() + vox::headerSize;
  const std::uint32_t length = vox::blockLength(block[1], block[2], block[3]);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[4], 0xA5);
  EXPECT_EQ(block[5], 0);
  EXPECT_TRUE(std::equal(block + 6, block + 4 + length, pcmtest::randomBytes(length - 2, 12).begin()));
  EXPECT_EQ(block[4 + length], 0);
  const auto walked = pcmtest::ownDecode(file);
  EXPECT_TRUE(walked.ended);
  EXPECT_EQ(walked.samples.size(), length - 2);
}

TEST_F(SdlEndToEndTest, StopPartWayLeavesABlockThatTheCheckerWalksCleanly) {
  pcmtest::writeFile(dir_ / "REC.VOC", recordAndStopPartWay());
  const cli::RunResult lint = cli::run(VOXLINT_PATH, {(dir_ / "REC.VOC").string()});
  EXPECT_EQ(lint.status, 0) << lint.out;
}

}  // namespace
