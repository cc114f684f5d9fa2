// The wait of a poll that finds nothing: it ends on a wake from any thread, or on its bound.
#include "host/poller_wake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/host_clock.h"
#include "host/power_on.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than a test may take: a wait that ends before it was woken, not timed out.
constexpr std::uint64_t longWaitMicros = 60'000'000;
constexpr auto woken = std::chrono::seconds(30);

class PollerWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::powerOn();             // the real clock
    host::waitForPollerWake(0);  // no wake left over from before
  }
};

TEST_F(PollerWakeTest, AWakeFromAnotherThreadEndsTheWait) {
  std::atomic<bool> waiting{false};
  std::thread waker([&] {
    while (!waiting.load()) std::this_thread::yield();
    host::wakePoller();
  });
  const auto start = Clock::now();
  waiting.store(true);
  host::waitForPollerWake(longWaitMicros);
  EXPECT_LT(Clock::now() - start, woken);
  waker.join();
}

TEST_F(PollerWakeTest, AWakeBeforeTheWaitIsKeptAndManyMakeOne) {
  for (int i = 0; i < 3; ++i) host::wakePoller();
  const auto start = Clock::now();
  host::waitForPollerWake(longWaitMicros);
  EXPECT_LT(Clock::now() - start, woken);
  // Taken: the next wait runs to its bound.
  const auto again = Clock::now();
  host::waitForPollerWake(20'000);
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(20));
}

TEST_F(PollerWakeTest, InputOnADescriptorEndsTheWait) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::thread typist([&] {
    const char key = 'a';
    ASSERT_EQ(write(pipeFds[1], &key, 1), 1);
  });
  const auto start = Clock::now();
  host::waitForPollerWake(longWaitMicros, {-1, pipeFds[0]});
  EXPECT_LT(Clock::now() - start, woken);
  typist.join();
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(PollerWakeTest, UnderATestsClockOnlyTheClockMoves) {
  host::ManualClock clock;
  host::setClock(&clock);
  host::waitForPollerWake(longWaitMicros);
  EXPECT_EQ(clock.nowMicroseconds(), longWaitMicros);
  host::setClock(nullptr);
}

}  // namespace
