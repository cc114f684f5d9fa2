/*
 * Offers the options and runs the chosen one until Esc ends the menu. Loading and recording both
 * fill the shared voice buffer and set voiceReady, which playing requires; saving requires
 * voiceRecorded, which recording sets and a successful load clears. Playing and recording start
 * the driver and then poll its status word until it reads 0, handling keys in between. The buffer
 * must be allocated and the driver initialised before runMenu is called.
 */
#include "voxdemo/menu.h"

#include <cstdint>

#include "common/voice_format.h"
#include "host/console.h"
#include "host/key_codes.h"
#include "voxdemo/driver_interface.h"
#include "voxdemo/services.h"
#include "voxdemo/voice_buffer.h"

namespace voxdemo {

namespace {

constexpr std::uint16_t statusPosition = 0x0610;  // row 6, column 16
// The header template takes the front of the buffer, so a recording gets only what is left of the
// 131072 bytes.
constexpr std::uint32_t recordingRoom = voiceBufferBytes - vox::headerSize;
constexpr std::uint16_t recordingRateHz = 11000;

constexpr const char* menuLines[] = {
    "1.   Load Voice File", "2.   Play Voice", "3.   Record Voice", "4.   Save Voice File", "Esc  Exit",
};

void waitForSpace() {
  while (readKey() != host::keyCode::space) {
  }
}

void showStatus(std::uint16_t status) {
  setCursor(statusPosition, 0);
  host::standardPrintf("%04X", status);
}

void pausePlayback() {
  driverPause();
  // Keys typed before the pause are thrown away, so a repeated Space cannot end it at once.
  flushKeyboard();
  clearMessageLine();
  host::standardPrintf("Press [Space] to continue...");
  waitForSpace();
  driverContinue();
  clearMessageLine();
  host::consolePrintf("[Esc] to exit or [Space] to pause...");
}

void playVoice() {
  clearMessageLine();
  if (!voiceReady) {
    // The refusal stays on the message line until a key is pressed; the next prompt
    // would blank it at once.
    host::standardPrintf("File not load.\n");
    readKey();
    flushKeyboard();
    return;
  }
  driverPlay(voiceData);
  // The loop body runs only for a nonzero status, so the first one differs from this 0 and is
  // drawn; later ones are drawn only on a change.
  std::uint16_t lastShown = 0;
  clearMessageLine();
  host::consolePrintf("[Esc] to exit or [Space] to pause...");
  while (std::uint16_t status = statusWord()) {
    if (status != lastShown) {
      setCursor(statusPosition, 0);
      lastShown = status;
      host::standardPrintf("%04X", status);
      clearToEndOfLine();
    }
    if (keyReady()) {
      std::uint16_t key = readKey();
      if (key == host::keyCode::escape) {
        // Esc does not leave the loop itself: polling goes on until the status word reads 0.
        if (driverRequestEnd(1) != 0) driverStop();
      } else if (key == host::keyCode::space) {
        pausePlayback();
      }
    }
  }
  flushKeyboard();
  // The loop ends without drawing the final 0, so it is drawn here.
  showStatus(statusWord());
  flushKeyboard();
}

void recordVoice() {
  clearMessageLine();
  driverSetOutput(0);
  // This must come before driverRecord: it sets voiceData just behind the header, where the
  // recording is to start.
  voiceData = copyHeaderTemplate(voiceBuffer);
  host::consolePrintf("Press [Space] to start...");
  waitForSpace();
  driverRecord(voiceData, recordingRoom, recordingRateHz);
  clearMessageLine();
  host::consolePrintf("Press [Enter] to stop...");
  showStatus(statusWord());
  while (statusWord() != 0) {
    // keyReady is tested first because readKey would wait for a key and hold up the polling; keys
    // other than Enter are taken and dropped.
    if (keyReady() && readKey() == host::keyCode::enter) driverStop();
  }
  voiceReady = 1;
  voiceRecorded = 1;
  showStatus(statusWord());
  driverSetOutput(1);
}

void loadOption() {
  host::standardPrintf("Filename: ");
  // Esc in the name field skips the load and leaves both flags as they were.
  if (askFileName() && loadVoiceFile(voiceBuffer)) {
    voiceReady = 1;
    voiceRecorded = 0;
  }
}

void saveOption() {
  if (!voiceRecorded) {
    reportAndWait("No voice recorded.");
    return;
  }
  host::standardPrintf("Filename: ");
  if (askFileName()) saveVoiceFile(voiceBuffer);
}

}  // namespace

void drawMenu() {
  std::uint16_t row = 8;
  for (const char* line : menuLines) {
    // Row in the high byte, column 8 in the low one: the first line goes to 0808h, the fifth to
    // 0C08h.
    setCursor(static_cast<std::uint16_t>(row << 8 | 8), 0);
    host::consolePrintf("%s", line);
    ++row;
  }
}

void runMenu() {
  drawMenu();
  bool running = true;
  while (running) {
    clearMessageLine();
    host::consolePrintf("Option: ");
    std::uint16_t key = readKey();
    clearMessageLine();
    switch (host::keyCode::character(key)) {
      case host::keyCode::character(host::keyCode::escape): running = false; break;
      case '1': loadOption(); break;
      case '2': playVoice(); break;
      case '3': recordVoice(); break;
      case '4': saveOption(); break;
      default:
        if (key >= 0x20) host::standardPrintf("%c\b", key);
        break;
    }
  }
}

}  // namespace voxdemo
