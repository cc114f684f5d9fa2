#include "tools/interrupt.h"

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace tools {

namespace {

std::mutex heldMutex;
// Never destroyed: the signal's thread may read it while the process exits.
std::set<std::string>& held() {
  static auto* names = new std::set<std::string>;
  return *names;
}
std::atomic<bool> progressLineShown{false};

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// Waits for an ending signal, removes what is held and ends the run by that signal. The lock
// is never given back: a worker that wants to make or rename a file waits until the end.
[[noreturn]] void waitAndEnd(sigset_t set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  heldMutex.lock();
  for (const auto& name : held()) unlink(name.c_str());
  if (progressLineShown.load()) {
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, "\r\033[K", 4);
  }
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal's default action ends the process
}

}  // namespace

void endRunsCleanlyOnSignals() {
  // Once for the process, however often a program's main routine runs in it.
  static std::once_flag once;
  std::call_once(once, [] {
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(waitAndEnd, set).detach();
  });
}

void setProgressLineShown(bool shown) { progressLineShown.store(shown); }

namespace temporary {

int make(std::string& pattern) {
  std::lock_guard lock(heldMutex);
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) held().insert(pattern);
  return fd;
}

bool moveIntoPlace(const std::string& name, const std::string& path) {
  int error = 0;
  {
    std::lock_guard lock(heldMutex);
    if (std::rename(name.c_str(), path.c_str()) == 0) {
      held().erase(name);
      return true;
    }
    error = errno;
  }
  errno = error;
  return false;
}

void remove(const std::string& name) {
  std::lock_guard lock(heldMutex);
  unlink(name.c_str());
  held().erase(name);
}

}  // namespace temporary

}  // namespace tools
