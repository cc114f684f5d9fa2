// The host's time source for delays and timed loops (the beep, the idle pause of a key poll,
// playback loops). It is the real monotonic clock unless a test installs its own, so tests
// never sleep for real.
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t nowMicroseconds() = 0;
  virtual void sleepMicroseconds(std::uint64_t micros) = 0;
};

// A clock that only moves when asked: sleeping advances it at once.
class ManualClock : public Clock {
 public:
  std::uint64_t nowMicroseconds() override { return now_.load(); }
  void sleepMicroseconds(std::uint64_t micros) override { now_.fetch_add(micros); }
  void advance(std::uint64_t micros) { now_.fetch_add(micros); }

 private:
  std::atomic<std::uint64_t> now_{0};
};

// Installs a clock (not owned); nullptr restores the real one.
void setClock(Clock* clock);

std::uint64_t nowMicroseconds();
void sleepMicroseconds(std::uint64_t micros);
// Whether time is the real clock's (no clock of a test's own installed).
bool realClockInstalled();

}  // namespace host
