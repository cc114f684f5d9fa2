// The whole host PC back to its power-on state, for a test that wants a fresh machine: memory
// cleared with every block free, the screen in mode 3 with blank pages, an empty type-ahead
// buffer with no key source, the speaker silent with no tone listener, the real clock, and
// console output going to the screen. Bound far-call handlers are left alone: they are the
// drivers a test has loaded, not part of the PC.
#pragma once

namespace host {

void powerOn();

}  // namespace host
