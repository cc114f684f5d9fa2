// Polls keyReady for a number of seconds (10 by default, or the first argument) under the
// real front end, as the program does while the driver plays: with the driver's promise of
// wakes, and a thread that wakes the poll ten times a second as the driver's status stores
// would. Then shows the processor time it took on the screen. A key ends it early.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/console.h"
#include "host/poller_wake.h"
#include "terminal/terminal.h"
#include "voxdemo/services.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int pollForAWhile(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  voxdemo::setVideoMode(3);
  host::standardPrintf("Polling keyReady for %.1f s...\n", seconds);
  auto start = std::chrono::steady_clock::now();
  auto until = start + std::chrono::duration<double>(seconds);
  double cpuBefore = cpuSeconds();
  unsigned long polls = 0;
  std::atomic<bool> done{false};
  host::promisePollerWakes(true);
  std::thread driver([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      host::wakePoller();
    }
  });
  while (std::chrono::steady_clock::now() < until) {
    ++polls;
    if (voxdemo::keyReady() != 0) break;
  }
  done.store(true);
  driver.join();
  host::promisePollerWakes(false);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpuSeconds() - cpuBefore;
  host::standardPrintf("polls %lu  wall %.2f s  cpu %.3f s  = %.2f %% of a core\n", polls, wall, cpu,
                       100.0 * cpu / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return terminal::runProgram(argc, argv, pollForAWhile); }
