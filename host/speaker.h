// The PC speaker: channel 2 of the programmable interval timer (ports 43h and 42h) and the
// speaker bits of port 61h, reached with portOut / portIn as the program's OUT and IN.
//
// Port 43h, timer control word:      Port 61h, system control (only these bits matter here):
//   bits 7-6  channel (10b = 2)        bit 0  timer 2 gate
//   bits 5-4  access: 01b low byte,    bit 1  speaker data
//             10b high byte, 11b low   The other bits are kept as written; a read gives back
//             then high, 00b latch     the value last written.
//   bits 3-1  mode (011b square wave)
//   bit 0     BCD counting
//
// The speaker sounds while both bits 0 and 1 of port 61h are set; every time it starts, the
// tone listener hears of it (the terminal front end rings the terminal's bell).
#pragma once

#include <cstdint>
#include <functional>

namespace host {

namespace port {
constexpr std::uint16_t timerChannel2 = 0x42;
constexpr std::uint16_t timerControl = 0x43;
constexpr std::uint16_t systemControl = 0x61;
}  // namespace port

namespace speakerBit {
constexpr std::uint8_t timer2Gate = 0x01;
constexpr std::uint8_t speakerData = 0x02;
}  // namespace speakerBit

constexpr std::uint32_t timerClockHz = 1193182;

void portOut(std::uint16_t port, std::uint8_t value);
std::uint8_t portIn(std::uint16_t port);

struct SpeakerState {
  std::uint8_t controlWord = 0;       // last control word for channel 2
  std::uint16_t divisor = 0;          // last complete divisor loaded (0 counts as 65536)
  std::uint32_t divisorLoads = 0;     // complete divisors loaded since reset
  std::uint8_t systemControl = 0;     // port 61h as last written
  std::uint32_t toneStarts = 0;       // times the speaker started sounding
  std::uint16_t lastToneDivisor = 0;  // the divisor of the latest tone
};
SpeakerState speakerState();

// The tone's frequency for a divisor, 0 standing for 65536 as the timer counts it.
double toneFrequencyHz(std::uint16_t divisor);

// Called with the divisor each time the speaker starts sounding; empty to stop listening.
void setToneListener(std::function<void(std::uint16_t divisor)> listener);

// The BIOS's own beep (teletype BEL): a short tone of about 900 Hz.
void biosBeep();

// Power-on state: port 61h 0, timer channel 2 unprogrammed, counters zero.
void resetSpeaker();

}  // namespace host
