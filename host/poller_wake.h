// Waking a program that polls. A program that polls the keyboard in a loop (the sample program
// while it plays) waits in each poll that finds no key until something it polls for may have
// changed: a key arrived, or the driver stored its status word. Whoever changes such a thing
// calls wakePoller; the wait is bounded, so a change that nobody signals is seen soon anyway.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace host {

// Something a polling program looks at may have changed. Any thread; never blocks.
void wakePoller();

// Waits until wakePoller has been called since the last wait ended, one of `descriptors`
// (negative ones are left out) can be read, or `maxMicros` have passed; false when the time
// ran out. With a clock of a test's own installed, it only moves that clock on by `maxMicros`
// (and says nothing woke it).
bool waitForPollerWake(std::uint64_t maxMicros, std::initializer_list<int> descriptors = {});

}  // namespace host
