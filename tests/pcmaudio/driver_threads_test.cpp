// The driver with its device on a thread of its own, as the card's interrupts were: the
// program's thread calls the driver through the far call and polls the status word while the
// device thread plays and records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/far_call.h"
#include "host/poller_wake.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "pcmaudio/native_driver.h"
#include "tests/sound/voice_blocks_support.h"
#include "voxdemo/driver_interface.h"

namespace {

using pcmtest::Blocks;
using Clock = std::chrono::steady_clock;

using RestTime = pcmaudio::NativeDriver::Clock::duration;

class DriverThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}, pcmaudio::NativeDriver::neverRest); }
  void TearDown() override { finish(); }

  // A fresh machine with the driver initialised on `options`' device and its pump running.
  void start(pcmaudio::ManualAudioDevice::Options options, RestTime restAfter) {
    host::powerOn();
    voxdemo::resetDriverInterface();
    auto device = std::make_unique<pcmaudio::ManualAudioDevice>(options);
    device_ = device.get();
    driver_ = std::make_unique<pcmaudio::NativeDriver>(std::move(device), restAfter);
    host::bindFarCallHandler("PCMAUDIO", [this](host::CpuRegisters& regs) { driver_->call(regs); });
    auto image = host::dosAllocate(256);
    voxdemo::driverImage = host::FarPtr{image.segment, 0};
    const char id[] = "PCMAUDIO";
    for (std::uint16_t i = 0; i < 8; ++i) host::pokeByte(voxdemo::driverImage.plus(3 + i), id[i]);
    ASSERT_EQ(voxdemo::driverInitialise(), 0);
    voxdemo::driverSetStatusAddress(voxdemo::statusWordAddress);
    stopPump_.store(false);
    played_.clear();
    pump_ = std::thread([this] { pumpLoop(); });
  }
  void finish() {
    stopPumping();
    host::bindFarCallHandler("PCMAUDIO", {});
    driver_.reset();
    host::powerOn();
    voxdemo::resetDriverInterface();
  }

  void stopPumping() {
    {
      std::lock_guard lock(pumpMutex_);
      stopPump_.store(true);
    }
    pumpCycle_.notify_all();
    if (pump_.joinable()) pump_.join();
  }
  void feedInput(std::vector<std::uint8_t> samples) {
    inputSequence_ = std::move(samples);
    inputReady_.store(true);
  }

  // The device thread: pulls output all the time and feeds input while an input is open.
  void pumpLoop() {
    std::size_t fed = 0;
    while (!stopPump_.load()) {
      // The left channel: the tests play mono, which sounds the same on both.
      const auto stereo = device_->pullOutput(64);
      for (std::size_t i = 0; i < stereo.size(); i += 2) {
        if (stereo[i] != 0) played_.push_back(stereo[i]);
      }
      if (inputReady_.load() && fed < inputSequence_.size()) {
        const std::size_t n = std::min<std::size_t>(40, inputSequence_.size() - fed);
        const std::vector<std::uint8_t> batch(inputSequence_.begin() + static_cast<long>(fed),
                                              inputSequence_.begin() + static_cast<long>(fed + n));
        if (device_->pushInput(batch)) {
          fed += n;
          batchesFed_.fetch_add(1);
        }
      }
      // One device period: tell the waiters that the device moved on, then rest a little, as
      // a card's interrupts would, instead of spinning.
      std::unique_lock lock(pumpMutex_);
      ++pumpCycles_;
      pumpCycle_.notify_all();
      pumpCycle_.wait_for(lock, std::chrono::microseconds(200), [this] { return stopPump_.load(); });
    }
  }

  // Waits, cycle by cycle of the device, until `done` holds; false after `limit`.
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(pumpMutex_);
    return pumpCycle_.wait_until(lock, Clock::now() + limit, done);
  }
  // Waits until the device has gone through `cycles` more periods.
  void waitCycles(int cycles) {
    std::unique_lock lock(pumpMutex_);
    const long until = pumpCycles_ + cycles;
    pumpCycle_.wait(lock, [&] { return pumpCycles_ >= until || stopPump_.load(); });
  }
  // Polls the status word as the program does, once per device period, until it is 0.
  bool waitForIdle(std::chrono::seconds limit = std::chrono::seconds(20)) {
    return waitFor([] { return voxdemo::statusWord() == 0; }, limit);
  }

  // Watches the output for `span` of the device's time: true when it was open all along.
  bool outputStaysOpen(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    bool open = true;
    waitFor([&] {
      open = open && device_->outputOpen();
      return !open || Clock::now() >= end;
    });
    return open;
  }

  host::FarPtr place(const std::vector<std::uint8_t>& data, std::uint16_t paragraphs = 0x1000) {
    auto block = host::dosAllocate(paragraphs);
    EXPECT_FALSE(block.failed);
    std::uint8_t* bytes = host::hostPointer(host::FarPtr{block.segment, 0}, std::uint32_t{paragraphs} << 4);
    std::copy(data.begin(), data.end(), bytes);
    return host::FarPtr{block.segment, 0};
  }

  std::unique_ptr<pcmaudio::NativeDriver> driver_;
  pcmaudio::ManualAudioDevice* device_ = nullptr;
  std::thread pump_;
  std::atomic<bool> stopPump_{false};
  std::mutex pumpMutex_;
  std::condition_variable pumpCycle_;
  long pumpCycles_ = 0;                      // guarded by pumpMutex_
  std::vector<std::int16_t> played_;         // the pump thread's own until it is joined
  std::vector<std::uint8_t> inputSequence_;  // set once, before inputReady_
  std::atomic<bool> inputReady_{false};
  std::atomic<int> batchesFed_{0};
};

std::vector<std::uint8_t> rising(std::size_t count) {
  std::vector<std::uint8_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint8_t>(0x81 + i % 120);
  return samples;
}

TEST_F(DriverThreadsTest, PlaybackWithPauseAndContinueLosesNothing) {
  const auto samples = rising(6000);
  voxdemo::driverPlay(place(Blocks().newVoice(44100, 8, 1, 0, samples).terminator().bytes));
  EXPECT_NE(voxdemo::statusWord(), 0);
  for (int i = 0; i < 20; ++i) {
    voxdemo::driverPause();
    waitCycles(1);
    voxdemo::driverContinue();
  }
  ASSERT_TRUE(waitForIdle());
  stopPumping();
  ASSERT_EQ(played_.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(played_[i], (samples[i] - 128) * 256) << "sample " << i;
  }
}

TEST_F(DriverThreadsTest, MarkersReachTheProgramAndRequestEndStopsAnEndlessLoop) {
  auto data = Blocks()
                  .repeat(0xFFFF)
                  .marker(7)
                  .newVoice(44100, 8, 1, 0, rising(200))
                  .marker(9)
                  .repeatEnd()
                  .terminator()
                  .bytes;
  voxdemo::driverPlay(place(data));
  // Wait until the loop has shown a marker, then ask it to end.
  std::uint16_t seen = 0;
  waitFor([&] {
    seen = voxdemo::statusWord();
    return seen == 7 || seen == 9;
  });
  ASSERT_TRUE(seen == 7 || seen == 9) << seen;
  EXPECT_EQ(voxdemo::driverRequestEnd(1), 0);
  EXPECT_TRUE(waitForIdle());
  EXPECT_EQ(voxdemo::driverRequestEnd(1), 1);
}

// The program waits in each poll that finds no key; every store into the status word (busy,
// a marker, the end) ends such a wait at once, from the device's thread.
TEST_F(DriverThreadsTest, EachChangeOfTheStatusWordEndsAPollsWait) {
  host::waitForPollerWake(0);  // no wake left over from before
  voxdemo::driverPlay(place(Blocks()
                                .newVoice(8000, 8, 1, 0, rising(800))
                                .marker(5)
                                .newVoice(8000, 8, 1, 0, rising(800))
                                .terminator()
                                .bytes));
  const auto start = Clock::now();
  int waits = 0;
  while (voxdemo::statusWord() != 0 && waits < 100) {
    host::waitForPollerWake(60'000'000);  // far longer than the sound: only a change ends it
    ++waits;
  }
  EXPECT_EQ(voxdemo::statusWord(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "a wait ran on after the status word changed";
  EXPECT_LE(waits, 3) << "busy, the marker and the end";
}

TEST_F(DriverThreadsTest, StopEndsEndlessPlayback) {
  voxdemo::driverPlay(
      place(Blocks().repeat(0xFFFF).newVoice(8000, 8, 1, 0, rising(50)).repeatEnd().terminator().bytes));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(voxdemo::statusWord(), 0xFFFF) << "an endless loop plays on, device period " << i;
    waitCycles(1);
  }
  voxdemo::driverStop();
  EXPECT_EQ(voxdemo::statusWord(), 0);
  // Nothing plays any more: no loop is left to end, and the status stays 0.
  EXPECT_EQ(voxdemo::driverRequestEnd(1), 1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(voxdemo::statusWord(), 0) << "poll " << i;
}

TEST_F(DriverThreadsTest, RecordingEndsWhenTheRoomIsFull) {
  feedInput(rising(1000));
  const host::FarPtr buffer = place({}, 0x2000);
  const host::FarPtr at = buffer.plus(26);
  voxdemo::driverSetOutput(0);
  voxdemo::driverRecord(at, 7 + 777, 11000);
  ASSERT_TRUE(waitForIdle());
  voxdemo::driverSetOutput(1);
  const std::uint8_t* block = host::hostPointer(at, 7 + 777);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(vox::readLe24(block + 1), 2u + 777);
  EXPECT_EQ(block[4], 0xA5);
  EXPECT_EQ(block[5], 0);
  EXPECT_TRUE(std::equal(block + 6, block + 6 + 777, inputSequence_.begin()));
  EXPECT_EQ(block[6 + 777], 0);
}

TEST_F(DriverThreadsTest, StopPartWayLeavesAWellFormedRecording) {
  feedInput(rising(100000));
  const host::FarPtr at = place({}, 0x2000).plus(26);
  voxdemo::driverRecord(at, 131046, 11000);
  EXPECT_TRUE(waitFor([this] { return batchesFed_.load() >= 5; }));
  voxdemo::driverStop();
  ASSERT_EQ(voxdemo::statusWord(), 0);
  const std::uint8_t* block = host::hostPointer(at, 131046);
  const std::uint32_t length = vox::readLe24(block + 1);
  ASSERT_GE(length, 2u + 5 * 40);
  ASSERT_LE(length, 131046u - 5);
  EXPECT_EQ(block[0], 1);
  EXPECT_TRUE(std::equal(block + 6, block + 4 + length, inputSequence_.begin()));
  EXPECT_EQ(block[4 + length], 0);
}

constexpr auto shortRest = std::chrono::milliseconds(50);

std::vector<std::int16_t> asOutput(const std::vector<std::uint8_t>& samples) {
  std::vector<std::int16_t> out;
  for (auto sample : samples) out.push_back(static_cast<std::int16_t>((sample - 128) * 256));
  return out;
}

// After a rest, the next play opens the output again and plays exactly what it would have,
// at whatever rate the output opens with now; when it no longer opens, the play ends at once.
TEST_F(DriverThreadsTest, ARestedOutputOpensAgainForTheNextPlay) {
  const struct {
    const char* what;
    bool opensAgain;
    int rateHz;
  } cases[] = {
      {"at the same rate", true, 44100}, {"at another rate", true, 48000}, {"no more", false, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finish();
    start({}, shortRest);
    const auto first = rising(3000);
    voxdemo::driverPlay(place(Blocks().newVoice(44100, 8, 1, 0, first).terminator().bytes));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(waitFor([this] { return !device_->outputOpen(); })) << "the output never went to rest";
    EXPECT_FALSE(driver_->outputOpen());
    EXPECT_EQ(voxdemo::statusWord(), 0);

    device_->reconfigure({.outputOpens = c.opensAgain, .outputRateHz = c.rateHz});
    const auto second = rising(5000);
    voxdemo::driverPlay(
        place(Blocks().newVoice(static_cast<std::uint32_t>(c.rateHz), 8, 1, 0, second).terminator().bytes));
    if (!c.opensAgain) {
      EXPECT_EQ(voxdemo::statusWord(), 0) << "a play with no output must end at once";
    }
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(driver_->outputOpen(), c.opensAgain);
    EXPECT_EQ(device_->outputOpenings(), c.opensAgain ? 2 : 1);
    if (c.opensAgain) {
      EXPECT_EQ(driver_->outputRateHz(), c.rateHz);
    }
    stopPumping();
    auto expected = asOutput(first);
    if (c.opensAgain) {
      const auto more = asOutput(second);
      expected.insert(expected.end(), more.begin(), more.end());
    }
    ASSERT_EQ(played_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(played_[i], expected[i]) << "sample " << i;
  }
}

// The output stays open while playback runs or is held, and on a device that cannot rest.
TEST_F(DriverThreadsTest, TheOutputRestsOnlyWhenNothingPlays) {
  const struct {
    const char* what;
    bool canRest;
    bool pause;
  } cases[] = {{"playing an endless loop", true, false},
               {"holding playback with pause", true, true},
               {"on a device that cannot rest", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finish();
    start({.outputCanRest = c.canRest}, shortRest);
    const auto loop =
        Blocks().repeat(0xFFFF).newVoice(8000, 8, 1, 0, rising(50)).repeatEnd().terminator().bytes;
    if (c.canRest) {
      voxdemo::driverPlay(place(loop));
      EXPECT_EQ(voxdemo::statusWord(), 0xFFFF);
      if (c.pause) voxdemo::driverPause();
    }
    EXPECT_TRUE(outputStaysOpen(4 * shortRest));
    EXPECT_EQ(device_->outputOpenings(), 1);
    if (c.canRest) {
      EXPECT_EQ(voxdemo::statusWord(), 0xFFFF);
      voxdemo::driverContinue();
      voxdemo::driverStop();
      // Once it has ended, the output rests.
      EXPECT_TRUE(waitFor([this] { return !device_->outputOpen(); })) << "the output never went to rest";
    }
  }
}

}  // namespace
