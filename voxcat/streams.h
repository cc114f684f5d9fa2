// The joiner's two buffered byte streams: 4096 bytes in front of the target file and
// 4096 bytes in front of the source now being copied. There is one target and at most one
// open source at a time, so the streams are module state, not objects.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

namespace voxcat {

constexpr std::uint16_t streamBufferSize = 4096;

extern std::uint16_t targetHandle;
extern std::array<std::uint8_t, streamBufferSize> targetBuffer;
extern std::uint16_t targetNext;  // where the next byte goes; also the count pending
extern std::uint16_t targetFree;  // 0: the buffer is full and is written when the next byte comes

extern std::uint16_t sourceHandle;
extern std::array<std::uint8_t, streamBufferSize> sourceBuffer;
extern std::uint16_t sourceNext;
extern std::uint16_t sourceLeft;  // 0: the next request refills

extern std::uint16_t sourceEnded;  // a byte was asked for and the source had none left
extern std::uint16_t writeFailed;  // DOS failed a target write; never cleared during a run

void startTarget();
void putByte(std::uint16_t value);
void flushTarget();
void startSource();
std::uint16_t getByte();

// Moves up to `count` bytes from the source to the target, stopping once `writeFailed` or
// `sourceEnded` is set, with the same bytes and the same DOS calls as `count` rounds of
// "test the flags, then putByte(getByte())". Returns the count not moved.
std::uint32_t copyBytes(std::uint32_t count);

// Where the joiner's messages go: standard output unless setOutput says otherwise.
extern std::FILE* messageStream;
void setOutput(std::FILE* stream);
// Where the joiner's own warnings go, beside those messages: standard error unless setWarnings
// says otherwise.
extern std::FILE* warningStream;
void setWarnings(std::FILE* stream);
// Set when an error message has been printed; the program's exit status tells of it.
extern bool errorReported;

// Puts every stream variable and flag back as at program start.
void resetStreams();

}  // namespace voxcat
