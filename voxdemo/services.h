// The sample program's screen, keyboard, speaker and memory services: one small routine per
// platform service, each a single BIOS or DOS call (the beep programs the timer and speaker
// ports itself).
#pragma once

#include <cstdint>

#include "host/real_memory.h"

namespace voxdemo {

// Row 15, the line every prompt and message uses.
constexpr std::uint16_t messageLinePosition = 0x0F00;
// The argument of the line editor's refusal beep.
constexpr std::uint16_t errorBeep = 0x1801;

void setVideoMode(std::uint16_t mode);
// `position`: row in the high byte, column in the low byte.
void setCursor(std::uint16_t position, std::uint16_t page);
void clearToEndOfLine();
void clearMessageLine();

// BIOS key codes: scan code in the high byte, character in the low byte.
std::uint16_t readKey();
std::uint16_t keyReady();
std::uint16_t flushKeyboard();

// Low byte: pitch (divisor low byte * 257); high byte: length.
void beep(std::uint16_t speaker);
void teletypeString(const char* text, std::uint16_t page);

// Null far pointer when DOS refuses.
host::FarPtr allocateBytes(std::uint16_t count);
host::FarPtr allocateParagraphs(std::uint16_t count);
void freeSegment(std::uint16_t segment);

// The length of one count-down step of the beep's delay.
constexpr std::uint64_t beepStepNanoseconds = 1000;

}  // namespace voxdemo
