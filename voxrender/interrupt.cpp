#include "voxrender/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

namespace voxrender {

namespace {

// The handler reads only slots marked used, and a slot is filled before it is marked.
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
constexpr int temporarySlots = 1024;  // one for each job at most
TemporarySlot temporaries[temporarySlots];
std::mutex slotsMutex;
std::atomic<bool> progressLineShown{false};

void say(const char* text) {
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

extern "C" void undoAndEnd(int signal) {
  for (auto& slot : temporaries) {
    if (slot.used.load()) unlink(slot.path);
  }
  if (progressLineShown.load()) say("\r\033[K");
  // A mapped input that another program cut short faults where its pages are gone.
  if (signal == SIGBUS)
    say("voxrender: an input file was cut short while it was read; its output was not written\n");
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void undoOnSignals() {
  struct sigaction action {};
  action.sa_handler = undoAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) sigaction(signal, &action, nullptr);
}

int holdTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  std::lock_guard lock(slotsMutex);
  for (int i = 0; i < temporarySlots; ++i) {
    if (temporaries[i].used.load()) continue;
    std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
    temporaries[i].used.store(true);
    return i;
  }
  return -1;
}

void releaseTemporary(int slot) {
  if (slot >= 0) temporaries[slot].used.store(false);
}

void setProgressLineShown(bool shown) { progressLineShown.store(shown); }

}  // namespace voxrender
