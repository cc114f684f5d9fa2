// A fresh machine for each test of the sample program: memory, screen, keyboard, driver
// interface and program state as at start-up, in an empty current directory holding a
// driver image, with the scripted driver bound and keys typed when the program waits.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/dos_file.h"
#include "common/driver_functions.h"
#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/console.h"
#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "tests/data/command_line.h"
#include "tests/data/fresh_machine.h"
#include "tests/data/temp_dir.h"
#include "tests/voxdemo/scripted_driver_support.h"
#include "voxdemo/driver_interface.h"
#include "voxdemo/startup.h"
#include "voxdemo/voice_buffer.h"

namespace voxtest {

namespace fn = vox::driverFunction;

namespace keys {
constexpr std::uint16_t esc = host::keyCode::escape;
constexpr std::uint16_t space = host::keyCode::space;
constexpr std::uint16_t enter = host::keyCode::enter;
constexpr std::uint16_t f1 = host::keyCode::function(1);
constexpr std::uint16_t one = 0x0231, two = 0x0332, three = 0x0433, four = 0x0534;
}  // namespace keys

// Keys that the user types one at a time, each only when the program waits for a key.
// A program that polls on and on without ever waiting (a loop that missed its way out) is
// stopped with an exception, so the test fails instead of hanging.
class TypedKeys : public host::KeySource {
 public:
  static constexpr std::size_t pollLimit = 100000;

  bool supply(bool wait) override {
    if (!wait) {
      if (++polls_ > pollLimit) throw std::runtime_error("the program polled for keys without end");
      return true;
    }
    polls_ = 0;
    if (host::keysWaiting() > 0) return true;
    if (keys_.empty()) return false;
    host::pushKey(keys_.front());
    keys_.pop_front();
    return true;
  }
  void type(std::initializer_list<std::uint16_t> codes) { keys_.insert(keys_.end(), codes); }
  // Text typed key by key (characters with scan code 0, as the editor only looks at the low byte).
  void typeText(const std::string& text) {
    for (char c : text) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  std::size_t left() const { return keys_.size(); }

 private:
  std::deque<std::uint16_t> keys_;
  std::size_t polls_ = 0;
};

struct Output {
  host::ConsoleRoute route;
  std::string text;
};

class ProgramTest : public fixtures::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    voxdemo::resetDriverInterface();
    voxdemo::resetVoiceBuffer();
    voxdemo::resetStartup();
    voxdemo::setDriverFallbackDirectory(std::string{});
    writeFile("PCMAUDIO.DRV", driverImage("Scripted Voice Driver"));
    host::setKeySource(&typed);
  }

  void TearDown() override {
    vox::setDosSeam({});
    voxdemo::setDriverFallbackDirectory(std::nullopt);
    FreshMachine::TearDown();
  }

  static std::string driverImage(const std::string& name) {
    return std::string("\xCB\x90\x90", 3) + "PCMAUDIO" + std::string(1, '\0') + name + std::string(1, '\0');
  }
  void writeFile(const std::string& name, const std::string& bytes) const { directory_.write(name, bytes); }
  std::string readFile(const std::string& name) const { return directory_.read(name); }

  // Runs the whole program with these arguments after the program name.
  int runProgram(std::vector<std::string> args = {}) {
    std::vector<std::string> all{"VOXDEMO"};
    all.insert(all.end(), args.begin(), args.end());
    fixtures::CommandLine line(std::move(all));
    return voxdemo::voxdemoMain(line.argc(), line.argv());
  }

  // Records every text written, and which way, instead of drawing it.
  void captureOutput() {
    host::setConsoleSink([this](host::ConsoleRoute route, std::string_view text) {
      output.push_back(Output{route, std::string(text)});
    });
  }
  std::string allOutput() const {
    std::string text;
    for (const auto& o : output) text += o.text;
    return text;
  }

  static std::string row(int r) {
    std::string text = host::screenRowText(0, r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  TypedKeys typed;
  std::vector<Output> output;
  fixtures::TempWorkingDir directory_;
  const std::filesystem::path& dir_ = directory_.path();
};

}  // namespace voxtest
