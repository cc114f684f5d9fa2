// Whole runs of the sample program under random key streams, with the scripted driver (random
// status sequences, request-end answers and recordings). Keys come when the program waits for
// one, and some of them while it polls (during playback and recording). Judged at every wait
// and at the end:
//   - the start-up rows stay as they were drawn (the status value at row 6, column 16 aside),
//     the menu rows stay as drawn, and the rows that nothing writes stay blank;
//   - the message line (row 15) holds one of the program's own messages, whole, from its first
//     column, and blanks after it: at a wait one of those that wait for a key, at a poll one
//     of those shown while the driver works;
//   - the program ends only on Esc at the menu, or when the keys run out; Esc at the menu
//     always ends it;
//   - after the end every DOS block has been given back, and no access left the 1 MiB;
//   - a program that polls on and on without waiting for a key, though the driver has ended
//     its work, is a finding.
// The program works in a directory of its own with the driver image and two voice files in
// it; the names it can type hold no separators, so nothing it saves lands elsewhere.
//
// Input: the driver's script (9 bytes), then one byte per key: the low 6 bits pick the key,
// the top 2 whether it waits for the program to wait or comes at a poll.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/work_directory.h"
#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "tests/voxdemo/scripted_driver_support.h"
#include "voxdemo/driver_interface.h"
#include "voxdemo/startup.h"
#include "voxdemo/voice_buffer.h"

namespace fs = std::filesystem;
namespace key = host::keyCode;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_menu: %s\n", what);
  for (int r = 0; r < host::screenRows; ++r)
    std::fprintf(stderr, "|%s|\n", host::screenRowText(0, r).c_str());
  std::abort();
}
void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

const std::uint16_t keyTable[64] = {
    0x0231,
    0x0332,
    0x0433,
    0x0534,  // 1 2 3 4
    0x0231,
    0x0332,
    0x0433,
    0x0534,
    0x4F31,
    0x5032,  // keypad 1 and 2
    key::escape,
    key::escape,
    key::space,
    key::space,
    key::space,
    key::enter,
    key::enter,
    key::enter,
    0x1E61,
    0x3042,
    0x2E63,
    0x3400 | '.',
    0x2F56,
    0x1846,
    0x2E43,  // a B c . V O C
    0x1E41,
    0x3062,
    0x1400 | 't',
    0x0B30,
    0x3920 | 0,
    0x0C2D,
    0x1A5B,  // A b t 0 space - [
    key::backspace,
    key::home,
    key::end,
    key::left,
    key::right,
    key::insert,
    key::del,
    key::ctrlEnd,
    key::tab,
    key::function(1),
    key::up,
    key::down,
    0x0E7F,
    0x011B,
    0x1C0A /* Ctrl-Enter */,
    0x0000 | 0x07,
    0x0001,
    0x001F,
    0x4B34 /* keypad 4 */,
    0x5133,
    0x00E0,
    0x2C7A,
    0x2D78,
    0x1071,
    0x1177,
    0x1265,
    0x1372,
    0x1574,
    0x1679,
    0x1775,
    0x1869,
    0x196F,
};

std::string runDirectory;

// The message line's texts while the program waits for a key, and while it polls.
const char* const waitMessages[] = {
    "Option: ",
    "File not load.",
    "Press [Space] to continue...",
    "Press [Space] to start...",
    "No voice recorded.",
    "Open file error.",
    "Wrong voice file format",
    "Error in creating file.",
    "Error in write file.",
};
const char* const pollMessages[] = {
    "[Esc] to exit or [Space] to pause...", "Press [Enter] to stop...",
    "File not load.",  // the keys after it are flushed
};
// The file name field follows its prompt and runs on past the row's end.
constexpr const char* fileNamePrompt = "Filename: ";

template <std::size_t n>
void judgeMessageLine(const char* const (&messages)[n], bool fieldMayShow) {
  const std::string line = host::screenRowText(0, 15);
  if (fieldMayShow && line.rfind(fileNamePrompt, 0) == 0) return;
  for (const char* message : messages) {
    const std::string text = message;
    if (line.compare(0, text.size(), text) == 0 &&
        line.find_first_not_of(' ', text.size()) == std::string::npos)
      return;
  }
  fail(fieldMayShow ? "the message line holds none of the messages that wait for a key"
                    : "the message line holds none of the messages shown while the driver works");
}

class Keys : public host::KeySource {
 public:
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint16_t last = 0;
  bool lastAtMenu = false;
  bool escAtMenuHanded = false;
  std::size_t polls = 0;
  int pollsBeforeKey = -1;
  std::vector<std::string> startUpRows;

  bool supply(bool wait) override {
    if (!wait) {
      // The line is read at the first poll after a wait and wherever a key comes at one.
      if (++polls == 1) judgeMessageLine(pollMessages, false);
      if (polls > 200000) fail("the program polled without end");
      if (next == end || (*next >> 6) == 0) return true;
      if (pollsBeforeKey < 0) pollsBeforeKey = (*next >> 6) == 1 ? 1 : (*next >> 6) == 2 ? 8 : 64;
      if (--pollsBeforeKey > 0) return true;
      if (polls > 1) judgeMessageLine(pollMessages, false);
      hand(false);
      return true;
    }
    polls = 0;
    judgeScreen();
    judgeMessageLine(waitMessages, true);
    check(!escAtMenuHanded, "Esc at the menu did not end the program");
    if (host::keysWaiting() > 0) return true;
    if (next == end) return false;
    hand(atMenu());
    return true;
  }

 private:
  static bool atMenu() { return host::screenRowText(0, 15).rfind("Option: ", 0) == 0; }

  void hand(bool menu) {
    last = keyTable[*next++ & 63];
    pollsBeforeKey = -1;
    lastAtMenu = menu;
    if (menu && (last & 0xFF) == 0x1B) escAtMenuHanded = true;
    host::pushKey(last);
  }

  void judgeScreen() {
    if (startUpRows.empty()) {
      for (int r = 0; r < host::screenRows; ++r) startUpRows.push_back(host::screenRowText(0, r));
      check(startUpRows[0].rfind("Resonant Voice System ", 0) == 0, "row 0 is not the banner");
      check(startUpRows[6].rfind("Voice status  : 0000 ", 0) == 0, "row 6 is not the status line");
      static const char* const menu[] = {"1.   Load Voice File", "2.   Play Voice", "3.   Record Voice",
                                         "4.   Save Voice File", "Esc  Exit"};
      for (int i = 0; i < 5; ++i) {
        check(startUpRows[8 + i] ==
                  (std::string(8, ' ') + menu[i]).append(72 - std::string(menu[i]).size(), ' '),
              "a menu row is not as drawn");
      }
      return;
    }
    for (int r = 0; r < host::screenRows; ++r) {
      const std::string now = host::screenRowText(0, r);
      const std::string& then = startUpRows[static_cast<std::size_t>(r)];
      if (r == 15) continue;  // the message line
      if (r == 6) {
        check(now.compare(0, 16, then, 0, 16) == 0, "the status line's label changed");
        for (int c = 16; c < 20; ++c) {
          const auto d = static_cast<unsigned char>(now[static_cast<std::size_t>(c)]);
          check(std::isxdigit(d) && !std::islower(d), "the status is not four hexadecimal digits");
        }
        check(now.compare(20, std::string::npos, then, 20, std::string::npos) == 0,
              "the status line holds more than the status");
        continue;
      }
      if (r == 16) {  // the file name field's last four cells run on to here
        check(now.compare(4, std::string::npos, then, 4, std::string::npos) == 0,
              "row 16 changed beyond the field");
        continue;
      }
      check(now == then, "a start-up, menu or empty row changed");
    }
  }
};

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string voiceFile(bool goodCheck) {
  std::string file = "Resonant Voice File\x1a\x1a\x00\x0a\x01";
  file.resize(22);
  file += std::string("\x0a\x01", 2);
  file += goodCheck ? std::string("\x29\x11", 2) : std::string("\x00\x00", 2);
  file += std::string("\x01\x66\x00\x00\xA5\x00", 6) + std::string(100, '\x90') + std::string(1, '\0');
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runDirectory = fuzzing::makeWorkDirectory("fuzz_menu");
  fs::current_path(runDirectory);
  writeFile("PCMAUDIO.DRV", std::string("\xCB\x90\x90", 3) + "PCMAUDIO" + std::string(1, '\0') +
                                "Fuzz Driver" + std::string(1, '\0'));
  writeFile("A.VOC", voiceFile(true));
  writeFile("B.VOC", voiceFile(false));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static host::ManualClock clock;
  host::powerOn();
  host::setClock(&clock);
  voxdemo::resetDriverInterface();
  voxdemo::resetVoiceBuffer();
  voxdemo::resetStartup();
  voxdemo::setDriverFallbackDirectory(std::string{});

  // The driver's script. Every sequence ends with 0: this driver always ends its work.
  voxtest::ScriptedDriver driver;
  auto sequence = [&](std::uint8_t b) {
    std::vector<std::uint16_t> values;
    for (int i = 0; i < (b & 7); ++i) values.push_back(static_cast<std::uint16_t>(0xFFFF - i * (b >> 3)));
    values.push_back(0);
    return values;
  };
  driver.setPlaySequence(sequence(data[0]));
  driver.setRecordSequence(sequence(data[1]));
  driver.setResult(vox::driverFunction::requestEnd, data[2] & 1);
  driver.setEndAfterRequest(data[2] & 2 ? data[3] % 5 : -1);
  const std::uint32_t samples = (std::uint32_t{data[4]} << 10) | data[5];
  driver.setRecordedSamples(std::vector<std::uint8_t>(samples, static_cast<std::uint8_t>(data[6])));
  // data[7] and data[8] are kept for the driver's future knobs.

  Keys keys;
  keys.next = data + 9;
  keys.end = data + size;
  host::setKeySource(&keys);
  bool ranOut = false;
  int status = -1;
  try {
    char name[] = "VOXDEMO";
    char* argv[] = {name, nullptr};
    status = voxdemo::voxdemoMain(1, argv);
  } catch (const host::InputEnded&) {
    ranOut = true;
  }
  host::setKeySource(nullptr);
  check(host::memoryFaults() == 0, "an access left the 1 MiB");
  if (!ranOut) {
    check(status == 0, "the run did not end clean");
    check((keys.last & 0xFF) == 0x1B && keys.lastAtMenu,
          "the program ended on another key than Esc at the menu");
    check(host::paragraphsInUse() == 0, "a DOS block was not given back");
  } else {
    check(keys.next == keys.end && !keys.escAtMenuHanded, "keys ran out, yet some were left");
  }
  // What the run saved goes, so that the next input starts from the same directory.
  for (const auto& entry : fs::directory_iterator(runDirectory)) {
    const std::string n = entry.path().filename().string();
    if (n != "PCMAUDIO.DRV" && n != "A.VOC" && n != "B.VOC") fs::remove_all(entry.path());
  }
  host::clearKeyboard();
  return 0;
}
