/*
 * Serves int 16h reads and polls from one ring buffer shared by the whole process. An installed
 * key source refills it through pushKey during a supply call, so the buffer is tested again after
 * each one. Nothing here locks, so pushes and reads must not overlap across threads.
 */
#include "host/bios_keyboard.h"

#include <array>

#include "host/poller_wake.h"

namespace host {

namespace {

// A ring of 16 slots of which 15 are usable, as in the BIOS data area.
struct TypeAheadBuffer {
  std::array<std::uint16_t, typeAheadCapacity + 1> slots{};
  std::size_t head = 0;
  std::size_t tail = 0;

  static std::size_t next(std::size_t at) { return (at + 1) % (typeAheadCapacity + 1); }
  bool empty() const { return head == tail; }
  // One slot stays unused, since a sixteenth key would make head equal tail and look empty.
  bool full() const { return next(tail) == head; }
  // Adding the slot count keeps the difference from going below zero: head 14 and tail 2 give (2 +
  // 16 - 14) % 16 = 4.
  std::size_t size() const { return (tail + slots.size() - head) % slots.size(); }
};

TypeAheadBuffer buffer;
KeySource* keySource = nullptr;

std::uint16_t removeKey() {
  std::uint16_t code = buffer.slots[buffer.head];
  buffer.head = TypeAheadBuffer::next(buffer.head);
  return code;
}

std::uint16_t waitForKey() {
  while (buffer.empty()) {
    if (!keySource || !keySource->supply(true)) {
      // A source may push its last keys and still return false, so only an empty buffer ends the
      // input.
      if (buffer.empty()) throw InputEnded();
    }
  }
  return removeKey();
}

bool peekKey(std::uint16_t& code) {
  if (buffer.empty() && keySource) keySource->supply(false);
  if (buffer.empty() && pollerWakesPromised()) {
    // Nothing yet, and the driver works: wait for a key or its next change, and take a key
    // that came meanwhile.
    if (keySource) {
      // The wake may mean a status change and no key, so the poll can still report none.
      if (keySource->awaitKey(noTimeBound)) keySource->supply(false);
    } else {
      waitForPollerWake(noTimeBound);
    }
  }
  if (buffer.empty()) return false;
  code = buffer.slots[buffer.head];
  return true;
}

}  // namespace

void keyboardInterrupt(BiosRegisters& r) {
  switch (r.ah()) {
    case keyboardFunction::readKey: r.ax = waitForKey(); break;
    case keyboardFunction::peekKey: {
      std::uint16_t code = 0;
      r.zeroFlag = !peekKey(code);
      if (!r.zeroFlag) r.ax = code;
      break;
    }
    default: break;  // not modelled
  }
}

bool KeySource::awaitKey(std::uint64_t maxMicros) { return waitForPollerWake(maxMicros); }

void setKeySource(KeySource* source) { keySource = source; }

bool pushKey(std::uint16_t code) {
  if (buffer.full()) return false;
  buffer.slots[buffer.tail] = code;
  buffer.tail = TypeAheadBuffer::next(buffer.tail);
  return true;
}

bool keyBufferFull() { return buffer.full(); }
std::size_t keysWaiting() { return buffer.size(); }
void clearKeyboard() { buffer = TypeAheadBuffer{}; }

}  // namespace host
