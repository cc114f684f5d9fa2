/*
 * Brings the program up, runs the menu and gives the memory back. Parsing the switches only stores
 * the I/O address and interrupt number; startDriver passes them on, so parsing has to come first.
 * From loading the driver onwards, a failed step skips the later ones, and the exit status stays
 * `reported` unless the menu was reached and left.
 */
#include "voxdemo/startup.h"

#include "host/console.h"
#include "voxdemo/driver_interface.h"
#include "voxdemo/menu.h"
#include "voxdemo/services.h"
#include "voxdemo/voice_buffer.h"

namespace voxdemo {

std::uint16_t ioAddress = defaultIoAddress;
std::int16_t interruptNumber = defaultInterruptNumber;

namespace {

// 131072 / 16 = 8192 paragraphs; the size in bytes would not fit the 16-bit count of
// allocateBytes.
constexpr std::uint16_t voiceBufferParagraphs = voiceBufferBytes / 16;

void upperCaseInPlace(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// "/P2c0": the I/O address 200h + 16 * (c & 0Fh); anything shorter or different is ignored.
void takeIoAddress(const char* argument) {
  // The order of the tests keeps the reads inside a short argument: each character is known not to
  // be the NUL before the next is read. "/P240" gives 200h + 16 * 4 = 240h.
  if (argument[2] == '2' && argument[3] != '\0' && argument[4] == '0') {
    ioAddress = static_cast<std::uint16_t>(0x200 + 16 * (static_cast<unsigned char>(argument[3]) & 0x0F));
  }
}

}  // namespace

void resetStartup() {
  ioAddress = defaultIoAddress;
  interruptNumber = defaultInterruptNumber;
}

void parseSwitches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    // This changes the caller's argv itself, so "/p" and "/i" work like the capitals.
    upperCaseInPlace(argument);
    if (argument[0] != '/') continue;
    if (argument[1] == 'P') {
      takeIoAddress(argument);
    } else if (argument[1] == 'I') {
      // Only one character counts: '5' has the code 53, and 53 - 48 = 5.
      interruptNumber = static_cast<std::int16_t>(static_cast<unsigned char>(argument[2]) - 48);
    }
  }
  host::standardPrintf("Defined I/O Addx: %03X\t\t\t", ioAddress);
  host::standardPrintf("Defined Intr Num: %d\n", interruptNumber);
}

// The driver reports success as 0, which becomes 1 here; any other code prints its message and
// gives 0. Both settings are handed over before the driver is initialised.
std::uint16_t startDriver() {
  driverSetIoAddress(ioAddress);
  driverSetInterrupt(interruptNumber);
  switch (driverInitialise()) {
    case 0: return 1;
    case 1: host::standardPrintf("Voice card error.\n"); break;
    case 2: host::standardPrintf("I/O read/write error.\n"); break;
    case 3: host::standardPrintf("DMA interrupt error.\n"); break;
    default: host::standardPrintf("Unknown error to driver.\n"); break;
  }
  return 0;
}

int voxdemoMain(int argc, char** argv) {
  int status = vox::exitStatus::reported;
  // Mode 3 is the 80-column text screen, the width clearToEndOfLine counts with.
  setVideoMode(3);
  host::standardPrintf("Resonant Voice System\n");
  host::standardPrintf("Resonant Voice Driver Sample    Version 1.10\n\n");
  parseSwitches(argc, argv);
  if (loadDriver()) {
    voiceBuffer = allocateParagraphs(voiceBufferParagraphs);
    if (voiceBuffer.isNull()) {
      host::standardPrintf("Not enough memory for buffer.\n");
    } else {
      std::uint16_t version = driverGetVersion();
      // The high byte is the major version, the low byte the two decimals: 0114h prints as 1.20.
      host::standardPrintf("Driver Version: %d.%02d\n", version >> 8, version & 0xFF);
      if (!startDriver()) {
        host::standardPrintf("Abort with error.\n");
      } else {
        // The menu's playing and recording loops wait on the status word, so the driver gets its
        // address before runMenu.
        driverSetStatusAddress(statusWordAddress);
        host::standardPrintf("Voice status  : %04X\n", statusWord());
        runMenu();
        status = vox::exitStatus::clean;
      }
      freeSegment(voiceBuffer.segment);
    }
  }
  // Reached on every path, so an image is also freed after a failed start; it goes last, when no
  // more driver calls follow.
  if (!driverImage.isNull()) freeSegment(driverImage.segment);
  return status;
}

}  // namespace voxdemo
