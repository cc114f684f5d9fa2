#include "host/poller_wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "host/host_clock.h"

namespace host {

namespace {

// A counter the kernel keeps: readable while non-zero, so a wake that comes before the wait
// is not lost, and any number of wakes before it make one.
int wakeDescriptor() {
  static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

std::atomic<bool> wakesPromised{false};

}  // namespace

void promisePollerWakes(bool promised) { wakesPromised.store(promised); }

bool pollerWakesPromised() { return wakesPromised.load(); }

void wakePoller() {
  const int fd = wakeDescriptor();
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);  // full only after 2^64 wakes
}

bool waitForPollerWake(std::uint64_t maxMicros, std::initializer_list<int> descriptors) {
  if (!realClockInstalled()) {
    sleepMicroseconds(maxMicros == noTimeBound ? testClockStepMicros : maxMicros);
    return false;
  }
  constexpr std::size_t most = 4;
  pollfd watched[most + 1] = {{wakeDescriptor(), POLLIN, 0}};
  nfds_t count = 1;
  for (int fd : descriptors) {
    if (fd >= 0 && count <= most) watched[count++] = {fd, POLLIN, 0};
  }
  const timespec timeout{static_cast<time_t>(maxMicros / 1000000),
                         static_cast<long>(maxMicros % 1000000) * 1000};
  if (::ppoll(watched, count, maxMicros == noTimeBound ? nullptr : &timeout, nullptr) <= 0) return false;
  if ((watched[0].revents & POLLIN) != 0) {
    std::uint64_t wakes = 0;
    [[maybe_unused]] ssize_t got = ::read(watched[0].fd, &wakes, sizeof wakes);
  }
  return true;
}

}  // namespace host
