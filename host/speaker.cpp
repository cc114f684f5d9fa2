/*
 * Models the speaker as port writes that change one shared state. A control word picks how the
 * divisor bytes for channel 2 are taken, the data port then loads the divisor, and the system
 * control port switches the sound on, which reports the current divisor to the listener. The
 * divisor must therefore be loaded before the speaker bits are set if the listener is to hear the
 * right tone. Nothing here takes a lock.
 */
#include "host/speaker.h"

#include "host/host_clock.h"

namespace host {

namespace {

constexpr std::uint8_t channelMask = 0xC0;
constexpr std::uint8_t channel2 = 0x80;
constexpr std::uint8_t accessMask = 0x30;
constexpr std::uint8_t accessLatch = 0x00;
constexpr std::uint8_t accessLow = 0x10;
constexpr std::uint8_t accessHigh = 0x20;
constexpr std::uint8_t speakerOn = speakerBit::timer2Gate | speakerBit::speakerData;

SpeakerState state;
bool expectHighByte = false;  // the low/high write flip-flop of access mode 11b
std::uint8_t pendingLow = 0;
std::function<void(std::uint16_t)> toneListener;

void loadDivisor(std::uint16_t divisor) {
  state.divisor = divisor;
  ++state.divisorLoads;
}

void writeChannel2(std::uint8_t value) {
  switch (state.controlWord & accessMask) {
    // A low-only load clears the high byte, and a high-only load clears the low one.
    case accessLow: loadDivisor(value); break;
    case accessHigh: loadDivisor(static_cast<std::uint16_t>(value << 8)); break;
    case accessLatch: break;  // never programmed
    default:
      if (!expectHighByte) {
        pendingLow = value;
        expectHighByte = true;
      } else {
        loadDivisor(static_cast<std::uint16_t>((value << 8) | pendingLow));
        expectHighByte = false;
      }
  }
}

void writeControl(std::uint8_t value) {
  if ((value & channelMask) != channel2) return;    // other channels are not modelled
  if ((value & accessMask) == accessLatch) return;  // a latch command leaves the mode alone
  state.controlWord = value;
  // A divisor left half written is dropped, so in low/high access the next data byte is a low byte
  // again.
  expectHighByte = false;
}

void writeSystemControl(std::uint8_t value) {
  bool wasSounding = (state.systemControl & speakerOn) == speakerOn;
  state.systemControl = value;
  // Only the change from silent to sounding counts; a divisor loaded while the tone runs is not
  // reported until the next start.
  if (!wasSounding && (value & speakerOn) == speakerOn) {
    ++state.toneStarts;
    state.lastToneDivisor = state.divisor;
    if (toneListener) toneListener(state.divisor);
  }
}

}  // namespace

void portOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case port::timerControl: writeControl(value); break;
    case port::timerChannel2: writeChannel2(value); break;
    case port::systemControl: writeSystemControl(value); break;
    default: break;
  }
}

std::uint8_t portIn(std::uint16_t port) {
  switch (port) {
    case port::systemControl: return state.systemControl;
    case port::timerChannel2: return static_cast<std::uint8_t>(state.divisor & 0xFF);
    default: return 0xFF;  // nothing answers: the bus floats high
  }
}

SpeakerState speakerState() { return state; }

double toneFrequencyHz(std::uint16_t divisor) {
  return static_cast<double>(timerClockHz) / (divisor == 0 ? 65536.0 : static_cast<double>(divisor));
}

void setToneListener(std::function<void(std::uint16_t)> listener) { toneListener = std::move(listener); }

void biosBeep() {
  constexpr std::uint16_t divisor = 0x0533;  // about 896 Hz
  constexpr std::uint64_t lengthMicros = 100000;
  // B6h selects channel 2 with low then high access, so the bytes 33h and 05h load 0533h = 1331,
  // and 1193182 / 1331 is about 896 Hz.
  portOut(port::timerControl, 0xB6);
  portOut(port::timerChannel2, divisor & 0xFF);
  portOut(port::timerChannel2, divisor >> 8);
  std::uint8_t saved = portIn(port::systemControl);
  portOut(port::systemControl, saved | speakerOn);
  sleepMicroseconds(lengthMicros);
  // Putting the old value back silences the speaker unless it was already sounding before the
  // beep.
  portOut(port::systemControl, saved);
}

void resetSpeaker() {
  state = SpeakerState{};
  expectHighByte = false;
  pendingLow = 0;
}

}  // namespace host
