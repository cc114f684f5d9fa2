/*
 * Drives the host's keyboard interrupt as a program would, through registers, and checks the key
 * buffer behind it. Keys enter either directly with pushKey or through a scripted source that the
 * interrupt asks when it needs more. The tests cover order and capacity, when a poll may spend
 * time waiting, and how a blocking read ends once no key can come. The fixture's manual clock
 * makes any wait measurable without real delay.
 */
#include "host/bios_keyboard.h"

#include <gtest/gtest.h>

#include <deque>

#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/poller_wake.h"
#include "host/power_on.h"
#include "tests/data/fresh_machine.h"

namespace {

using host::BiosRegisters;

// Starts with the zero flag clear, so a set flag in the result was put there by the interrupt.
// After a peek, set means that no key waits.
BiosRegisters call(std::uint8_t function) {
  BiosRegisters r;
  r.setAh(function);
  r.zeroFlag = false;
  host::keyboardInterrupt(r);
  return r;
}

// Keys that "arrive" one batch per supply call; ends when the batches run out.
class ScriptedSource : public host::KeySource {
 public:
  std::deque<std::deque<std::uint16_t>> batches;
  // Keys already taken from a batch that the full buffer refused; they go in first at the next
  // supply.
  std::deque<std::uint16_t> pending;
  int waits = 0;
  int polls = 0;

  // Releases at most one batch per call, then pushes pending keys until the buffer refuses one. A
  // key leaves pending only after pushKey has accepted it, so a refusal loses nothing.
  bool supply(bool wait) override {
    (wait ? waits : polls)++;
    if (!batches.empty()) {
      for (auto key : batches.front()) pending.push_back(key);
      batches.pop_front();
    }
    while (!pending.empty() && host::pushKey(pending.front())) pending.pop_front();
    // True also when this batch was empty but others remain, which tells a blocking read to ask
    // again. Keys left in pending need no test of their own: they stay there only when the buffer
    // is full, so keysWaiting() is above zero.
    return host::keysWaiting() > 0 || !batches.empty();
  }
};

class BiosKeyboardTest : public fixtures::FreshMachine {};

TEST_F(BiosKeyboardTest, PeekKeepsTheKeyAndReadRemovesItInOrder) {
  ASSERT_TRUE(host::pushKey(0x1E61));
  ASSERT_TRUE(host::pushKey(host::keyCode::escape));
  auto peek = call(host::keyboardFunction::peekKey);
  EXPECT_FALSE(peek.zeroFlag);
  EXPECT_EQ(peek.ax, 0x1E61);
  EXPECT_EQ(call(host::keyboardFunction::peekKey).ax, 0x1E61);
  EXPECT_EQ(call(host::keyboardFunction::readKey).ax, 0x1E61);
  EXPECT_EQ(call(host::keyboardFunction::readKey).ax, host::keyCode::escape);
  EXPECT_TRUE(call(host::keyboardFunction::peekKey).zeroFlag);
}

TEST_F(BiosKeyboardTest, TheBufferHoldsFifteenKeysAndRefusesTheSixteenth) {
  for (std::uint16_t key = 1; key <= 15; ++key) ASSERT_TRUE(host::pushKey(key)) << key;
  EXPECT_TRUE(host::keyBufferFull());
  EXPECT_FALSE(host::pushKey(16));
  // Reading back 1 to 15 shows that the refused key neither replaced nor moved the ones before it.
  for (std::uint16_t key = 1; key <= 15; ++key) EXPECT_EQ(call(host::keyboardFunction::readKey).ax, key);
  EXPECT_EQ(host::keysWaiting(), 0u);
  // The ring wraps round correctly after it has been full.
  for (std::uint16_t key = 20; key < 30; ++key) ASSERT_TRUE(host::pushKey(key));
  EXPECT_EQ(host::keysWaiting(), 10u);
  EXPECT_EQ(call(host::keyboardFunction::readKey).ax, 20);
}

// Under a test's clock a wait only moves the clock, so the moves show which polls waited.
TEST_F(BiosKeyboardTest, APollThatFindsNoKeyWaitsOnlyWhileWakesArePromised) {
  struct Case {
    const char* what;
    bool promised;
    bool keyWaiting;
    std::uint64_t waitedMicros;
  } cases[] = {
      {"no key, the driver works: waits for a key or its wake", true, false, host::testClockStepMicros},
      {"no key, nothing works: returns at once (a flush never waits)", false, false, 0},
      {"a key waits, the driver works: no wait", true, true, 0},
      {"a key waits, nothing works: no wait", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty buffer, since the key pushed by an earlier case was only peeked at
    // and is still there.
    host::clearKeyboard();
    host::promisePollerWakes(c.promised);
    if (c.keyWaiting) host::pushKey(host::keyCode::space);
    const auto before = clock.nowMicroseconds();
    EXPECT_EQ(call(host::keyboardFunction::peekKey).zeroFlag, !c.keyWaiting);
    EXPECT_EQ(clock.nowMicroseconds() - before, c.waitedMicros);
  }
  // Withdraws the last case's promise so that it does not outlast this test.
  host::promisePollerWakes(false);
}

TEST_F(BiosKeyboardTest, AWaitWithNoKeyAndNoSourceEndsInsteadOfHanging) {
  // With nobody to supply a key the read could not finish, so it leaves by an exception.
  EXPECT_THROW(call(host::keyboardFunction::readKey), host::InputEnded);
}

TEST_F(BiosKeyboardTest, AWaitAsksTheSourceUntilAKeyComesThenEndsWhenItIsDry) {
  ScriptedSource source;
  // Two empty batches return true without a key, so the read asks a third time and gets enter:
  // three waits. The next read finds no batches and no keys, supply returns false, and the read
  // throws.
  source.batches = {{}, {}, {host::keyCode::enter}};
  host::setKeySource(&source);
  EXPECT_EQ(call(host::keyboardFunction::readKey).ax, host::keyCode::enter);
  EXPECT_EQ(source.waits, 3);
  EXPECT_THROW(call(host::keyboardFunction::readKey), host::InputEnded);
}

TEST_F(BiosKeyboardTest, APollAsksTheSourceWithoutWaiting) {
  ScriptedSource source;
  source.batches = {{host::keyCode::space}};
  host::setKeySource(&source);
  auto peek = call(host::keyboardFunction::peekKey);
  EXPECT_FALSE(peek.zeroFlag);
  EXPECT_EQ(peek.ax, host::keyCode::space);
  // One poll makes one request with wait false, and a key that arrives in it is seen by that same
  // peek.
  EXPECT_EQ(source.polls, 1);
  EXPECT_EQ(source.waits, 0);
}

TEST_F(BiosKeyboardTest, KeysBeyondTheBufferStayWithTheSourceAndAreNotLost) {
  ScriptedSource source;
  std::deque<std::uint16_t> many;
  for (std::uint16_t key = 1; key <= 40; ++key) many.push_back(key);
  // One batch of 40 is more than the buffer's 15 places: the first supply pushes 15 and keeps 25
  // in pending for later calls. Reading 1 to 40 in order proves that none is dropped or repeated
  // at a refill.
  source.batches = {many};
  host::setKeySource(&source);
  for (std::uint16_t key = 1; key <= 40; ++key) ASSERT_EQ(call(host::keyboardFunction::readKey).ax, key);
}

}  // namespace
