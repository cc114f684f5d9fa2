#include "voxcat/streams.h"

#include <algorithm>
#include <cstring>

#include "common/dos_file.h"

namespace voxcat {

std::uint16_t targetHandle = 0;
// Page-aligned, so that each host transfer touches one page of our memory.
alignas(4096) std::array<std::uint8_t, streamBufferSize> targetBuffer;
std::uint16_t targetNext = 0;
std::uint16_t targetFree = 0;

std::uint16_t sourceHandle = 0;
alignas(4096) std::array<std::uint8_t, streamBufferSize> sourceBuffer;
std::uint16_t sourceNext = 0;
std::uint16_t sourceLeft = 0;

std::uint16_t sourceEnded = 0;
std::uint16_t writeFailed = 0;

std::FILE* messageStream = stdout;
bool errorReported = false;

void setOutput(std::FILE* stream) { messageStream = stream; }

std::FILE* warningStream = stderr;

void setWarnings(std::FILE* stream) { warningStream = stream; }

void resetStreams() {
  targetHandle = 0;
  targetNext = 0;
  targetFree = 0;
  sourceHandle = 0;
  sourceNext = 0;
  sourceLeft = 0;
  sourceEnded = 0;
  writeFailed = 0;
  errorReported = false;
}

void startTarget() {
  targetFree = streamBufferSize;
  targetNext = 0;
}

void putByte(std::uint16_t value) {
  if (targetFree == 0) {
    // Bytes that failed to be written are dropped: the buffer is reused either way.
    flushTarget();
    targetFree = streamBufferSize;
    targetNext = 0;
  }
  targetBuffer[targetNext] = static_cast<std::uint8_t>(value & 0xFF);
  ++targetNext;
  --targetFree;
}

void flushTarget() {
  std::uint16_t pending = targetNext;
  std::uint16_t written = vox::dosWrite(targetHandle, pending, targetBuffer.data());
  if (vox::dosFailed) {
    std::fprintf(messageStream, "Error in writing target file.\n");
    errorReported = true;
    writeFailed = 1;
    return;
  }
  if (written != pending) {
    // A short write is a full disk: reported, but the run goes on.
    std::fprintf(messageStream, "Disk full.\n");
    errorReported = true;
  }
}

void startSource() { sourceLeft = 0; }

std::uint16_t getByte() {
  if (sourceLeft == 0) {
    std::uint16_t got = vox::dosRead(sourceHandle, streamBufferSize, sourceBuffer.data());
    sourceNext = 0;
    if (vox::dosFailed) {
      std::fprintf(messageStream, "Error in reading source file.\n");
      errorReported = true;
      sourceLeft = 0;
    } else {
      sourceLeft = got;
    }
  }
  if (sourceLeft > 0) {
    std::uint8_t byte = sourceBuffer[sourceNext];
    ++sourceNext;
    --sourceLeft;
    return byte;
  }
  sourceEnded = 1;
  return 0;
}

std::uint32_t copyBytes(std::uint32_t count) {
  while (count > 0 && !writeFailed && !sourceEnded) {
    if (sourceLeft == 0 || targetFree == 0) {
      // A refill or a flush is due: one byte the plain way keeps their order and outcome.
      --count;
      putByte(getByte());
      continue;
    }
    std::uint32_t run = std::min<std::uint32_t>({count, sourceLeft, targetFree});
    std::memcpy(targetBuffer.data() + targetNext, sourceBuffer.data() + sourceNext, run);
    targetNext = static_cast<std::uint16_t>(targetNext + run);
    targetFree = static_cast<std::uint16_t>(targetFree - run);
    sourceNext = static_cast<std::uint16_t>(sourceNext + run);
    sourceLeft = static_cast<std::uint16_t>(sourceLeft - run);
    count -= run;
  }
  return count;
}

}  // namespace voxcat
