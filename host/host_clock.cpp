/*
 * Sends each time and sleep request through one atomic pointer, which holds the steady clock until
 * setClock swaps in another.
 */
#include "host/host_clock.h"

#include <chrono>
#include <thread>

namespace host {

namespace {

class RealClock : public Clock {
 public:
  std::uint64_t nowMicroseconds() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
  void sleepMicroseconds(std::uint64_t micros) override {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
  }
};

RealClock realClock;
std::atomic<Clock*> currentClock{&realClock};

}  // namespace

// Null becomes the address of realClock, so the calls below need no check. An installed clock must
// stay alive until it is replaced.
void setClock(Clock* clock) { currentClock.store(clock ? clock : &realClock); }

std::uint64_t nowMicroseconds() { return currentClock.load()->nowMicroseconds(); }

void sleepMicroseconds(std::uint64_t micros) { currentClock.load()->sleepMicroseconds(micros); }

bool realClockInstalled() { return currentClock.load() == &realClock; }

}  // namespace host
