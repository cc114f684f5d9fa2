// The voice buffer's file side: the remembered file name, loading a voice file into the
// buffer, saving a recording from it, and the message that waits for a key.
#pragma once

#include <cstdint>

#include "host/real_memory.h"

namespace voxdemo {

constexpr std::uint32_t voiceBufferBytes = 131072;  // 2000h paragraphs of 16 bytes
constexpr std::uint16_t fileNameField = 75;         // a blank-filled field of 74 cells

extern host::FarPtr voiceBuffer;  // the 128 KiB DOS block; null until taken
extern host::FarPtr voiceData;    // the first block of voice data in the buffer
extern std::uint8_t voiceReady;
extern std::uint8_t voiceRecorded;
extern char fileName[80];

std::uint16_t askFileName();
std::uint16_t loadVoiceFile(host::FarPtr buffer);
void saveVoiceFile(host::FarPtr buffer);
host::FarPtr copyHeaderTemplate(host::FarPtr buffer);
std::uint16_t reportAndWait(const char* text);

// Back to the state of program start (tests).
void resetVoiceBuffer();

}  // namespace voxdemo
