// The front ends behind runProgram (terminal/terminal.h). Not for the program's use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/bios_keyboard.h"
#include "terminal/key_decoder.h"

namespace terminal::detail {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int escapeDelayMs = 25;

// Thrown from a key wait or poll once a signal that ends the run (SIGINT, as Ctrl-C gives it,
// SIGTERM, SIGHUP) has come.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

// The signals that end a run. Their handler only notes the first one and makes endSignalFd()
// readable (it stays readable), so a front end can wait for keys and a signal at once.
// installEndSignals holds them back in the calling thread and the threads it starts; one
// thread takes them (takeEndSignalsHere).
void installEndSignals();
void takeEndSignalsHere();
void restoreEndSignals();
int endSignal();  // 0 until one came
int endSignalFd();
// Throws Interrupted once an end signal has come.
void checkEndSignal();

// Decoded keys waiting to go into the BIOS buffer, which takes at most 15; the rest wait
// here so that no typed key is lost.
class KeyFeed {
 public:
  void bytes(const std::uint8_t* data, std::size_t count);
  // No byte came in time: a held ESC becomes the Esc key.
  void escapeTimedOut();
  bool escapePending() const { return decoder_.pending(); }
  // Moves what fits into the BIOS buffer; true when the BIOS buffer is not empty after it.
  bool transfer();
  bool empty() const { return waiting_.empty(); }

 private:
  void moveScratch();
  KeyDecoder decoder_;
  std::vector<std::uint16_t> scratch_;
  std::deque<std::uint16_t> waiting_;
};

class FrontEnd : public host::KeySource {
 public:
  // Ready to show the program's screen; false, with the reason in `why`, when the front end
  // cannot start.
  virtual bool begin(std::string& why) = 0;
  // The program ended: restore the terminal and leave the last screen readable. Called once,
  // from the program's thread or, when a signal finds the program stuck, from another one.
  virtual void end() = 0;
  virtual void tone(std::uint16_t divisor) = 0;
};

// Loads the description of the terminal that TERM names, for standard output: terminalUsable,
// or what the loader says is wrong (0: no such terminal, -1: no terminfo database, 1: a
// hard-copy terminal), or terminalCannotPlace for a terminal without cursor addressing or
// without clear (terminfo cup, clear), on which the screen would collapse into one line.
constexpr int terminalUsable = 2;
constexpr int terminalCannotPlace = 3;
int terminalSetupError();

std::unique_ptr<FrontEnd> makeHeadlessFrontEnd(int inputFd, std::FILE* output);
std::unique_ptr<FrontEnd> makeCursesFrontEnd(int inputFd);

}  // namespace terminal::detail
