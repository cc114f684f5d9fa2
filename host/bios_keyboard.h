// The BIOS keyboard (int 16h): 16-bit key codes (scan code high, character low) in a
// type-ahead buffer of 15 keys.
//
// Functions of keyboardInterrupt (AH):
//   00h read key   waits for a key, removes it -> AX = key code
//   01h peek key   ZF = 1 when no key waits; else ZF = 0, AX = the waiting key (kept)
//
// Keys arrive from a key source (the terminal, headless standard input) that the keyboard
// asks whenever the program reads or polls; tests push keys into the buffer directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "host/bios_registers.h"

namespace host {

namespace keyboardFunction {
constexpr std::uint8_t readKey = 0x00;
constexpr std::uint8_t peekKey = 0x01;
}  // namespace keyboardFunction

constexpr std::size_t typeAheadCapacity = 15;
// A poll (01h) that finds no key waits, while the driver works, for a key or the driver's next
// store into its status word, with no time bound (see poller_wake.h): keys and changes show at
// once, and a program that polls in a loop wakes only when something changed. Otherwise it
// returns at once, as a flush of the keyboard wants.

// Where keys come from. `supply` hands every key that has arrived to pushKey, as many as
// the buffer takes, keeping the rest for later. With `wait` set the program is waiting: it
// blocks until it could supply at least one key, or returns false once no key will ever
// come again (input ended). Without `wait` it never blocks; its result is then ignored.
//
// `awaitKey` is a poll's wait: it returns once a key may have arrived or wakePoller was called
// (true), or `maxMicros` have passed (false; noTimeBound is no bound). The default waits for
// wakePoller alone, for a source that calls it when its keys arrive.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool supply(bool wait) = 0;
  virtual bool awaitKey(std::uint64_t maxMicros);
};

// Thrown by function 00h when the buffer is empty and no key will ever come (no source, or
// the source's input ended). Only the program runner catches it (see terminal/terminal.h);
// it never passes out of the program's run.
class InputEnded : public std::runtime_error {
 public:
  InputEnded() : std::runtime_error("keyboard input ended while the program waited for a key") {}
};

// int 16h.
void keyboardInterrupt(BiosRegisters& registers);

// Installs a key source (not owned); nullptr for none.
void setKeySource(KeySource* source);

// Puts a key at the end of the buffer; false (the key is lost) when the buffer is full.
bool pushKey(std::uint16_t code);
bool keyBufferFull();
std::size_t keysWaiting();
// Empties the buffer (tests, program start).
void clearKeyboard();

}  // namespace host
