// Waking a program that polls. A program that polls the keyboard in a loop (the sample program
// while it plays) waits in each poll that finds no key until something it polls for may have
// changed: a key arrived, or the driver stored its status word. Whoever changes such a thing
// calls wakePoller. The audio driver does so on every store into its status word, and while
// it works (plays or records) it promises as much: a poll that finds no key then waits for a
// key or that wake with no time bound, so a program that plays wakes only when something
// changed. Outside such work nothing would wake a poll, and the program polls only to flush
// its keyboard: a poll that finds nothing then returns at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace host {

// A wait without a time bound, for waitForPollerWake.
constexpr std::uint64_t noTimeBound = std::numeric_limits<std::uint64_t>::max();

// Something a polling program looks at may have changed. Any thread; never blocks.
void wakePoller();

// Waits until wakePoller has been called since the last wait ended, one of `descriptors`
// (negative ones are left out) can be read, or `maxMicros` have passed (never, for
// noTimeBound); false when the time ran out. With a clock of a test's own installed, it only
// moves that clock on by `maxMicros`, or by `testClockStepMicros` for noTimeBound (and says
// nothing woke it).
bool waitForPollerWake(std::uint64_t maxMicros, std::initializer_list<int> descriptors = {});
constexpr std::uint64_t testClockStepMicros = 10000;

// Said by the thread that will call wakePoller on every change a poll looks for (true from the
// start of its work to its end; any thread, never blocks). It wakes nothing itself: whoever
// ends the promise calls wakePoller after it (the end of the work is a change too), so a poll
// that began waiting under the promise never outlives it, and each change is one wake.
void promisePollerWakes(bool promised);
bool pollerWakesPromised();

}  // namespace host
