#include "voxdemo/voice_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/dos_file.h"
#include "common/voice_format.h"
#include "host/console.h"
#include "voxdemo/line_editor.h"
#include "voxdemo/services.h"

namespace voxdemo {

host::FarPtr voiceBuffer;
host::FarPtr voiceData;
std::uint8_t voiceReady = 0;
std::uint8_t voiceRecorded = 0;
char fileName[80] = "";

namespace {

constexpr std::uint16_t chunkBytes = 0x8000;
constexpr int maxLoadReads = 4;

char editingCopy[80];

// Moves a far position on by `bytes`; when the offset comes round to 0 the segment moves
// on by 64 KB, so a walk in 32768-byte steps crosses into the buffer's second half.
host::FarPtr advance(host::FarPtr at, std::uint16_t bytes) {
  host::FarPtr next = at.plus(bytes);
  if (next.offset == 0 && bytes != 0) next.segment = static_cast<std::uint16_t>(next.segment + 0x1000);
  return next;
}

std::uint32_t firstBlockLength(host::FarPtr buffer, std::uint16_t dataOffset) {
  host::FarPtr length = buffer.plus(dataOffset).plus(vox::blockField::length);
  return vox::blockLength(host::peekByte(length), host::peekByte(length.plus(1)),
                          host::peekByte(length.plus(2)));
}

}  // namespace

void resetVoiceBuffer() {
  voiceBuffer = {};
  voiceData = {};
  voiceReady = 0;
  voiceRecorded = 0;
  fileName[0] = '\0';
}

std::uint16_t askFileName() {
  std::memcpy(editingCopy, fileName, sizeof editingCopy);
  if (editLine(editingCopy, fileNameField) != 1) return 0;
  std::memcpy(fileName, editingCopy, sizeof fileName);
  return 1;
}

std::uint16_t loadVoiceFile(host::FarPtr buffer) {
  std::uint16_t handle = vox::dosOpen(fileName);
  if (vox::dosFailed) {
    reportAndWait("Open file error.");
    return 0;
  }
  voiceReady = 0;
  clearMessageLine();
  host::consolePrintf("Loading...");

  host::FarPtr at = buffer;
  std::uint32_t loaded = 0;
  bool readFailed = false;
  int reads = 0;
  std::uint16_t got = 0;
  do {
    std::uint8_t* target = host::hostPointer(at, chunkBytes);
    got = target == nullptr ? vox::dosError::invalidFunction : vox::dosRead(handle, chunkBytes, target);
    if (target == nullptr || vox::dosFailed) {
      readFailed = true;
      break;
    }
    ++reads;
    loaded += got;
    at = advance(at, got);
  } while (got == chunkBytes && reads < maxLoadReads);
  vox::dosClose(handle);
  if (readFailed) return 0;

  clearMessageLine();
  auto header = vox::VoiceFileHeader::parse(host::hostPointer(buffer, vox::headerSize));
  voiceData = buffer.plus(header.dataOffset);
  // The driver plays from voiceData on; behind the loaded bytes lies no voice data, so
  // a first block there is made a terminator and playback ends at once.
  if (header.dataOffset >= loaded) host::pokeByte(voiceData, 0);
  if (!header.checkMatches()) reportAndWait("Wrong voice file format");
  return 1;
}

void saveVoiceFile(host::FarPtr buffer) {
  std::uint16_t handle = vox::dosCreate(fileName);
  if (vox::dosFailed) {
    reportAndWait("Error in creating file.");
    return;
  }
  std::uint16_t dataOffset = host::peekWord(buffer.plus(vox::headerField::dataOffset));
  // The header, the first block and the byte behind it, the terminator of a recording.
  std::uint32_t count =
      dataOffset + vox::blockHeadSize + firstBlockLength(buffer, dataOffset) + vox::terminatorSize;
  // What lies past the buffer's end is not the recording: it is never written.
  std::uint32_t inBuffer = std::min(count, voiceBufferBytes);
  host::FarPtr at = buffer;
  bool shortWrite = false;
  while (inBuffer > 0) {
    auto chunk = static_cast<std::uint16_t>(std::min<std::uint32_t>(inBuffer, chunkBytes));
    std::uint16_t written = vox::dosWrite(handle, chunk, host::hostPointer(at, chunk));
    if (vox::dosFailed || written != chunk) {
      shortWrite = true;
      break;
    }
    inBuffer -= chunk;
    at = advance(at, chunk);
  }
  if (shortWrite || count > voiceBufferBytes) reportAndWait("Error in write file.");
  vox::dosClose(handle);
}

host::FarPtr copyHeaderTemplate(host::FarPtr buffer) {
  std::uint8_t* start = host::hostPointer(buffer, vox::headerSize);
  if (start != nullptr) std::copy(vox::headerTemplate.begin(), vox::headerTemplate.end(), start);
  return buffer.plus(vox::headerSize);
}

std::uint16_t reportAndWait(const char* text) {
  clearMessageLine();
  host::consolePrintf("%s", text);
  return readKey();
}

}  // namespace voxdemo
