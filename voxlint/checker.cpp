#include "voxlint/checker.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/voice_format.h"
#include "voxlint/text_output.h"

namespace voxlint {

namespace {

constexpr std::uint16_t readBufferSize = 32768;

// The label column: "%-20s" outside a repeat loop, "  %-18s" inside one. Both fill 20 columns
// for every label, so the fields after the label line up either way.
struct LabelFormat {
  std::string_view indent;
  int width;
};
constexpr LabelFormat outerLabelFormat{"", 20};
constexpr LabelFormat innerLabelFormat{"  ", 18};

// Module state of the checker.
std::string voiceFileName;
std::uint16_t voiceFileHandle = 0;
std::array<std::uint8_t, readBufferSize> readBuffer{};
std::uint16_t bufferCursor = 0;
std::uint16_t bytesLeft = 0;
std::uint32_t fileOffset = 0;
std::uint32_t blockLength = 0;
std::uint16_t walkFinished = 0;
const LabelFormat* labelFormat = &outerLabelFormat;
std::uint16_t inRepeat = 0;

// What the exit status is made of.
bool findingReported = false;
bool terminatorEndsFile = false;

TextOutput output;

// Every message about the file goes through here, so that the exit status knows of it.
void reportFinding(const char* message) {
  output.put(message);
  findingReported = true;
}

void printLabel(std::string_view label) {
  output.put(labelFormat->indent);
  output.putPadded(label, labelFormat->width);
}

int openVoiceFile() {
  // The joiner's rule, so that a dot in a folder name is not taken for the extension; then the
  // letters become capitals (".VOC" already is).
  vox::replaceExtension(voiceFileName, ".VOC");
  vox::upperCaseAscii(voiceFileName);
  output.put("Voice file: ");
  output.put(voiceFileName);
  output.put('\n');
  voiceFileHandle = vox::dosOpen(voiceFileName);
  if (vox::dosFailed) {
    output.put("Error in open file.\n");
    return 0;
  }
  return 1;
}

// One read of the next chunk. A failed read leaves nothing to deliver: its result is an
// error code, not a count.
std::uint16_t readChunk() {
  bufferCursor = 0;
  std::uint16_t count = vox::dosRead(voiceFileHandle, readBufferSize, readBuffer.data());
  bytesLeft = vox::dosFailed ? 0 : count;
  return bytesLeft;
}

int fillBuffer() {
  if (readChunk() != 0) return 1;
  if (vox::dosFailed) reportFinding("Read file error.\n");
  walkFinished = 1;
  return 0;
}

std::uint8_t takeByte() {
  ++fileOffset;
  --bytesLeft;
  return readBuffer[bufferCursor++];
}

// Out of the way of the byte that is already in the buffer, which a walk takes millions of times.
[[gnu::noinline]] std::uint8_t byteFromNextChunk() {
  if (walkFinished == 0) fillBuffer();
  if (bytesLeft == 0) return 0;  // the fill failed: the byte has no meaning
  return takeByte();
}

inline std::uint8_t nextByte() { return bytesLeft != 0 ? takeByte() : byteFromNextChunk(); }

std::uint16_t nextWord() {
  // Byte by byte, as the two may lie in different chunks; low byte first.
  std::uint8_t bytes[2];
  bytes[0] = nextByte();
  bytes[1] = nextByte();
  return vox::readLe16(bytes);
}

void skipBytes(std::uint32_t count) {
  while (count != 0 && walkFinished == 0) {
    if (count <= bytesLeft) {
      bufferCursor = static_cast<std::uint16_t>(bufferCursor + count);
      bytesLeft = static_cast<std::uint16_t>(bytesLeft - count);
      fileOffset += count;
      count = 0;
    } else {
      fileOffset += bytesLeft;
      count -= bytesLeft;
      bytesLeft = 0;
      fillBuffer();
      if (walkFinished) reportFinding("\nBlk size too large.\n");
    }
  }
}

// The first block may lie beyond the first chunk. Whole chunks up to it are passed over
// quietly: a file that ends before it is met by the block loop's read of the type byte.
// When the header has ended the walk, nothing more is read.
void moveToFirstBlock(std::uint16_t dataOffset) {
  if (walkFinished != 0) {
    fileOffset = dataOffset;
    return;
  }
  std::uint32_t count = dataOffset;
  while (count > bytesLeft) {
    count -= bytesLeft;
    if (readChunk() == 0) {
      if (vox::dosFailed) {
        reportFinding("Read file error.\n");
        walkFinished = 1;
      }
      fileOffset = dataOffset;
      return;
    }
  }
  bufferCursor = static_cast<std::uint16_t>(bufferCursor + count);
  bytesLeft = static_cast<std::uint16_t>(bytesLeft - count);
  fileOffset = dataOffset;
}

int checkHeader() {
  if (!fillBuffer()) return 0;
  if (bytesLeft < vox::smallestFileSize) {
    reportFinding("File size too small.\n");
    walkFinished = 1;
  }
  // A short file's missing header bytes read as the zeros the buffer held before the fill.
  vox::VoiceFileHeader header = vox::VoiceFileHeader::parse(readBuffer.data());
  int result;
  if (!header.checkMatches()) {
    reportFinding("Invalid Voice file ID.\n");
    walkFinished = 1;
    result = 0;
  } else {
    output.printf("Version   : %d.%02d\n", header.version >> 8, header.version & 0xFF);
    result = 1;
  }
  moveToFirstBlock(header.dataOffset);
  return result;
}

std::uint32_t readSampleRate() { return sampleRateFor(nextByte()); }

void reportTerminator() {
  printLabel("Terminator Blk");
  nextByte();
  if (walkFinished == 0) {
    reportFinding("Not EOF");
    walkFinished = 1;
  } else {
    terminatorEndsFile = true;
  }
  output.put('\n');
}

void reportNewVoice() {
  printLabel("New Voice Blk");
  output.put("SR=");  // "SR=%-5d  "
  output.putDecimal(readSampleRate(), 5);
  output.put("  PACK=");  // "PACK=%d"
  output.putDecimal(nextByte());
  // Lengths below 2 wrap round to a skip past the end of the file, which is then reported.
  skipBytes(blockLength - 2);
}

void reportContinueVoice() {
  printLabel("Continue Voice Blk");
  skipBytes(blockLength);
}

void reportSilence() {
  printLabel("Silence Blk");
  std::uint16_t silenceLength = nextWord();
  std::uint32_t rate = readSampleRate();
  output.putHundredths(silenceLength, rate);  // "%1.2f sec"
  output.put(" sec");
}

void reportMarker() {
  printLabel("Marker Blk");
  output.put("MARKER=");  // "MARKER=%04X"
  output.putHex(nextWord(), 4);
}

void reportAscii() {
  printLabel("ASCII Blk");
  for (;;) {
    std::uint8_t c = nextByte();
    if (walkFinished != 0 || c == 0) break;
    output.put(static_cast<char>(c));
  }
  if (walkFinished != 0) reportFinding("Unexpected end of file.\n");
}

void reportRepeatBegin() {
  printLabel("Repeat Begin");
  std::uint16_t repeatCount = nextWord();
  if (repeatCount == vox::endlessRepeat) {
    output.put("Repeat non-stop");
  } else {
    output.put("Repeat for=");  // "Repeat for=%-5d"
    output.putDecimal(repeatCount, 5);
  }
  if (inRepeat != 0) {
    reportFinding("*** Nested Loop ***");
  } else {
    inRepeat = 1;
    labelFormat = &innerLabelFormat;
  }
}

void reportRepeatEnd() {
  // The end of a loop stands at the outer level itself.
  labelFormat = &outerLabelFormat;
  printLabel("Repeat End");
  if (inRepeat != 0) {
    inRepeat = 0;
  } else {
    reportFinding("*** Without Repeat Begin ***");
  }
}

using Reporter = void (*)();
constexpr std::array<Reporter, 8> blockReporters = {
    reportTerminator, reportNewVoice, reportContinueVoice, reportSilence,
    reportMarker,     reportAscii,    reportRepeatBegin,   reportRepeatEnd,
};
// The checker knows the types up to RepeatEnd; the driver's own types are unknown to it.
static_assert(blockReporters.size() == static_cast<std::size_t>(vox::BlockType::RepeatEnd) + 1);

// The two pieces that start every block line are made here and handed over whole: a walk of
// small blocks is mostly these.
// "\n%p  ": the offset shown as a far pointer, its high and low 16 bits as four hex digits each.
void printBlockOffset() {
  char text[16];
  text[0] = '\n';
  char* p = TextOutput::formatHex(text + 1, fileOffset >> 16, 4);
  *p++ = ':';
  p = TextOutput::formatHex(p, fileOffset & 0xFFFF, 4);
  *p++ = ' ';
  *p++ = ' ';
  output.put(std::string_view(text, static_cast<std::size_t>(p - text)));
}

// "Type = %02X %05lX ", or for the terminator "Type = %02X       ": blanks where the length
// would stand.
void printBlockHead(std::uint8_t type, const std::uint32_t* length) {
  char text[32] = "Type = ";
  char* p = TextOutput::formatHex(text + 7, type, 2);
  if (length != nullptr) {
    *p++ = ' ';
    p = TextOutput::formatHex(p, *length, 5);
    *p++ = ' ';
  } else {
    p = std::copy_n("       ", 7, p);
  }
  output.put(std::string_view(text, static_cast<std::size_t>(p - text)));
}

void walkBlocks() {
  labelFormat = &outerLabelFormat;
  while (walkFinished == 0) {
    printBlockOffset();
    std::uint8_t type = nextByte();
    if (walkFinished != 0) {
      reportFinding("End of file without block type 0.\n");
      break;
    }
    if (type != static_cast<std::uint8_t>(vox::BlockType::Terminator)) {
      std::uint8_t b0 = nextByte();
      std::uint8_t b1 = nextByte();
      std::uint8_t b2 = nextByte();
      blockLength = vox::blockLength(b0, b1, b2);
      printBlockHead(type, &blockLength);
    } else {
      printBlockHead(type, nullptr);
    }
    if (type < blockReporters.size()) {
      blockReporters[type]();
    } else {
      reportFinding("Unknown block type.\n");
      walkFinished = 1;
    }
  }
}

}  // namespace

std::uint32_t sampleRateFor(std::uint8_t timeConstant) {
  std::uint32_t rate = 1000000u / (256u - timeConstant);
  rate += 500;
  return rate - rate % 1000;
}

void setOutput(std::FILE* stream) { output.setStream(stream); }

void resetChecker() {
  voiceFileName.clear();
  voiceFileHandle = 0;
  readBuffer.fill(0);
  bufferCursor = 0;
  bytesLeft = 0;
  fileOffset = 0;
  blockLength = 0;
  walkFinished = 0;
  labelFormat = &outerLabelFormat;
  inRepeat = 0;
  findingReported = false;
  terminatorEndsFile = false;
}

int walkVoiceFile(std::uint16_t handle) {
  voiceFileHandle = handle;
  if (checkHeader()) walkBlocks();
  vox::dosClose(voiceFileHandle);
  output.flush();
  return terminatorEndsFile && !findingReported ? vox::exitStatus::clean : vox::exitStatus::reported;
}

int voxlintMain(int argc, char** argv) {
  resetChecker();
  output.put("Resonant Voice File Format Checker  Version 1.10\n\n");
  if (argc < 2) {
    output.put("Usage: VOXLINT voice-filename\n\n");
    output.flush();
    return vox::exitStatus::notRun;
  }
  voiceFileName = argv[1];
  if (!openVoiceFile()) {
    output.flush();
    return vox::exitStatus::notRun;
  }
  return walkVoiceFile(voiceFileHandle);
}

}  // namespace voxlint
