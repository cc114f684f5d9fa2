/*
 * Resets each part of the host through its own functions and keeps no state here; the key source
 * and clock are detached, not deleted.
 */
#include "host/power_on.h"

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/console.h"
#include "host/host_clock.h"
#include "host/poller_wake.h"
#include "host/real_memory.h"
#include "host/speaker.h"

namespace host {

void powerOn() {
  setKeySource(nullptr);
  clearKeyboard();
  promisePollerWakes(false);
  setToneListener(nullptr);
  resetSpeaker();
  setConsoleSink({});
  setClock(nullptr);
  resetVideo();
  resetMemory();
}

}  // namespace host
