/*
 * Wraps video and keyboard interrupts, the speaker ports and DOS memory calls. Each interrupt
 * request starts from a new register set, and no state is kept here between calls. The cursor
 * belongs to the BIOS, so clearToEndOfLine works from wherever the last setCursor or output left
 * it.
 */
#include "voxdemo/services.h"

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/host_clock.h"
#include "host/speaker.h"

namespace voxdemo {

namespace {

constexpr std::uint8_t screenWidth = 80;
constexpr std::uint8_t timer2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr std::uint8_t speakerOn = host::speakerBit::timer2Gate | host::speakerBit::speakerData;

host::BiosRegisters video(std::uint8_t function) {
  host::BiosRegisters r;
  r.setAh(function);
  return r;
}

// A refused request becomes the null pointer that callers test for; a granted block starts at
// offset 0 of its segment.
host::FarPtr blockPointer(const host::DosAllocation& block) {
  return block.failed ? host::FarPtr{} : host::FarPtr{block.segment, 0};
}

}  // namespace

void setVideoMode(std::uint16_t mode) {
  auto r = video(host::videoFunction::setMode);
  r.setAl(static_cast<std::uint8_t>(mode & 0xFF));
  host::videoInterrupt(r);
}

void setCursor(std::uint16_t position, std::uint16_t page) {
  auto r = video(host::videoFunction::setCursorPosition);
  r.dx = position;
  r.setBh(static_cast<std::uint8_t>(page & 0xFF));
  host::videoInterrupt(r);
}

void clearToEndOfLine() {
  auto r = video(host::videoFunction::readCursor);
  r.setBh(0);
  host::videoInterrupt(r);
  // The count stops the blanks at the right edge: from column 16 it is 80 - 16 = 64. A larger one
  // would run on into the next row.
  auto count = static_cast<std::uint8_t>(screenWidth - r.dl());
  r = video(host::videoFunction::writeCharacters);
  r.setAl(' ');
  r.setBh(0);
  r.cx = count;
  // Writing characters this way does not move the cursor, so the next output starts where the
  // clearing began.
  host::videoInterrupt(r);
}

void clearMessageLine() {
  setCursor(messageLinePosition, 0);
  clearToEndOfLine();
}

std::uint16_t readKey() {
  host::BiosRegisters r;
  r.setAh(host::keyboardFunction::readKey);
  host::keyboardInterrupt(r);
  return r.ax;
}

// Peeking leaves the key in the buffer, so a following readKey returns the same one. The zero flag
// means that no key waits, and gives 0.
std::uint16_t keyReady() {
  host::BiosRegisters r;
  r.setAh(host::keyboardFunction::peekKey);
  host::keyboardInterrupt(r);
  return r.zeroFlag ? 0 : r.ax;
}

std::uint16_t flushKeyboard() {
  while (keyReady() != 0) readKey();
  return 0;
}

// On the PC the count-down is a bare instruction loop; here each step takes a fixed
// time, so the click lasts (high byte) * 256 steps whatever the processor.
void beep(std::uint16_t speaker) {
  auto pitch = static_cast<std::uint8_t>(speaker & 0xFF);
  host::portOut(host::port::timerControl, timer2SquareWave);
  // The timer takes the low byte, then the high byte, and gets the same value for both. For
  // errorBeep the pitch is 01h, so the divisor is 0101h = 257, a tone of about 4.6 kHz.
  host::portOut(host::port::timerChannel2, pitch);
  host::portOut(host::port::timerChannel2, pitch);
  // The other bits of this port are kept while the speaker is on, and writing the saved value back
  // ends the tone.
  std::uint8_t saved = host::portIn(host::port::systemControl);
  host::portOut(host::port::systemControl, saved | speakerOn);
  // A high byte of 0 counts as 256. errorBeep, 1801h, gives 1800h = 6144 steps of 1000 ns, so the
  // caller is held for 6144 microseconds.
  std::uint32_t steps = (speaker & 0xFF00) == 0 ? 0x10000u : (speaker & 0xFF00u);
  host::sleepMicroseconds(steps * beepStepNanoseconds / 1000);
  host::portOut(host::port::systemControl, saved);
}

void teletypeString(const char* text, std::uint16_t page) {
  for (; *text != '\0'; ++text) {
    auto r = video(host::videoFunction::teletype);
    r.setAl(static_cast<std::uint8_t>(*text));
    r.setBh(static_cast<std::uint8_t>(page & 0xFF));
    r.setBl(host::normalAttribute);
    host::videoInterrupt(r);
  }
}

host::FarPtr allocateBytes(std::uint16_t count) {
  // Rounds up to whole 16-byte paragraphs: 16 bytes need 1, 17 bytes need 1 + 1 = 2.
  auto paragraphs = static_cast<std::uint16_t>((count >> 4) + ((count & 0x0F) != 0 ? 1 : 0));
  return blockPointer(host::dosAllocate(paragraphs));
}

host::FarPtr allocateParagraphs(std::uint16_t count) { return blockPointer(host::dosAllocate(count)); }

void freeSegment(std::uint16_t segment) { host::dosFree(segment); }

}  // namespace voxdemo
