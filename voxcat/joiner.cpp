#include "voxcat/joiner.h"

#include <algorithm>
#include <cstdio>

#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/voice_format.h"
#include "voxcat/streams.h"

namespace voxcat {

std::string argumentBuffer;
bool bulkCopy = true;

namespace {

constexpr const char* banner = "Resonant Voice File Utility    Version 1.00\n\n";
constexpr const char* usage =
    "Usage: VOXCAT /Ttarget-filename [voice-file /Sdd /Mdd /Rdd /RE]\n\n"
    "\twhere: /Sdd is the silence period to add\n"
    "\t       /Mdd is the marker to add\n"
    "\t       /Rdd is the start repeat\n"
    "\t       /RE  is the end repeat\n";
constexpr const char* voiceExtension = ".VOC";

// The joiner's own silence: 38h codes 5000 samples a second, so 500 periods make a tenth.
constexpr std::uint8_t silenceTimeConstant = 0x38;
constexpr std::uint16_t periodsPerTenth = 500;

void loadArgument(const std::string& argument) {
  argumentBuffer = argument;
  vox::upperCaseAscii(argumentBuffer);
}

void putBytes(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) putByte(bytes[i]);
}

void putWord(std::uint16_t value) {
  std::uint8_t bytes[2];
  vox::writeLe16(bytes, value);
  putBytes(bytes, sizeof bytes);
}

void putBlockHead(vox::BlockType type, std::uint8_t length) {
  std::uint8_t head[vox::blockHeadSize];
  head[vox::blockField::type] = static_cast<std::uint8_t>(type);
  vox::writeBlockLength(head + vox::blockField::length, length);
  putBytes(head, sizeof head);
}

void skipSourceHeader() {
  for (std::size_t i = 0; i < vox::headerSize; ++i) getByte();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `targetName` already names the file that one of the source items names, each
// item read by the rules of the run: upper-cased, switches left out, ".VOC" forced. A target
// that does not exist yet cannot be any source, so the items are looked at only when it does.
bool targetIsASource(const vox::DosResolvedName& targetName, std::span<const std::string> items) {
  const auto target = vox::dosFileIdentity(targetName);
  if (!target) return false;
  for (const auto& item : items) {
    std::string sourceName = item;
    vox::upperCaseAscii(sourceName);
    if (!sourceName.empty() && sourceName[0] == '/') continue;
    vox::replaceExtension(sourceName, voiceExtension);
    if (vox::dosFileIdentity(sourceName) == target) return true;
  }
  return false;
}

// On this host `/` also begins an absolute path. An item that begins with `/` and holds a
// further separator is still a switch (no switch's number holds one), but it most likely named
// a source: the user is told that it was taken as a switch and what it added, and given the
// name that reaches the file, quoted so that it can be pasted into a shell.
bool readsAsAPath(std::string_view item) { return item.find_first_of("/\\", 1) != std::string_view::npos; }

// In single quotes, each quote inside written as '\''.
std::string quotedForShell(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void reportPathTakenAsSwitch(const std::string& item, const char* added) {
  std::string sourceName = item;
  std::replace(sourceName.begin(), sourceName.end(), '/', '\\');
  std::fflush(messageStream);  // the warning follows its item line when both go to one file
  std::fprintf(warningStream,
               "voxcat: %s was taken as a switch and added %s; name a source by a relative path, "
               "or with \\ as the separator (%s)\n",
               item.c_str(), added, quotedForShell(sourceName).c_str());
  errorReported = true;
}

bool isRepeatEnd(std::string_view text) { return text.size() > 1 && text[1] == 'E'; }

}  // namespace

std::uint16_t readNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint16_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  return negative ? static_cast<std::uint16_t>(-value) : value;
}

bool openTarget(const std::string& argument, std::span<const std::string> items) {
  loadArgument(argument);
  if (argumentBuffer.size() < 2 || argumentBuffer[0] != '/' || argumentBuffer[1] != 'T') {
    std::fprintf(messageStream, "Target file not specified.\n");
    return false;
  }
  argumentBuffer.erase(0, 2);
  vox::replaceExtension(argumentBuffer, voiceExtension);
  const auto targetName = vox::dosResolveName(argumentBuffer);
  if (targetIsASource(targetName, items)) {
    std::fprintf(messageStream, "Error in creating %s.\n", argumentBuffer.c_str());
    std::fprintf(warningStream, "voxcat: %s is also one of the sources; nothing was written\n",
                 argumentBuffer.c_str());
    return false;
  }
  targetHandle = vox::dosCreate(targetName);
  if (vox::dosFailed) {
    std::fprintf(messageStream, "Error in creating %s.\n", argumentBuffer.c_str());
    return false;
  }
  return true;
}

bool openSource() {
  vox::replaceExtension(argumentBuffer, voiceExtension);
  sourceHandle = vox::dosOpen(argumentBuffer);
  bool opened = !vox::dosFailed;
  // Copying the target into itself would read back its own flushed output without end.
  if (opened && vox::dosSameFile(sourceHandle, targetHandle)) {
    vox::dosClose(sourceHandle);
    opened = false;
  }
  if (!opened) {
    std::fprintf(messageStream, "Open source file %s error.\n", argumentBuffer.c_str());
    errorReported = true;
  }
  return opened;
}

void copyBlocks() {
  for (;;) {
    std::uint16_t type = getByte();
    if (type == static_cast<std::uint8_t>(vox::BlockType::Terminator) || writeFailed || sourceEnded) return;
    putByte(type);
    std::uint8_t lengthBytes[3];
    for (auto& b : lengthBytes) {
      b = static_cast<std::uint8_t>(getByte());
      putByte(b);
    }
    std::uint32_t length = vox::blockLength(lengthBytes[0], lengthBytes[1], lengthBytes[2]);
    if (bulkCopy) {
      copyBytes(length);
    } else {
      while (length > 0 && !writeFailed && !sourceEnded) {
        --length;
        putByte(getByte());
      }
    }
  }
}

void addSilence(std::string_view text) {
  std::uint16_t tenths = readNumber(text.substr(1));
  auto periods = static_cast<std::uint16_t>(tenths * periodsPerTenth);
  putBlockHead(vox::BlockType::Silence, 3);
  putWord(periods);
  putByte(silenceTimeConstant);
}

void addMarker(std::string_view text) {
  std::uint16_t marker = readNumber(text.substr(1));
  putBlockHead(vox::BlockType::Marker, 2);
  putWord(marker);
}

void addRepeat(std::string_view text) {
  if (isRepeatEnd(text)) {
    putBlockHead(vox::BlockType::RepeatEnd, 0);
    return;
  }
  std::uint16_t count = readNumber(text.substr(1));
  putBlockHead(vox::BlockType::RepeatBegin, 2);
  putWord(count);
}

int voxcatMain(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  std::fprintf(messageStream, "%s", banner);
  if (arguments.size() < 3) {
    std::fprintf(messageStream, "%s", usage);
    std::fflush(messageStream);
    return vox::exitStatus::notRun;
  }
  if (!openTarget(arguments[1], std::span(arguments).subspan(2))) {
    std::fflush(messageStream);
    return vox::exitStatus::notRun;
  }
  startTarget();
  for (std::uint8_t b : vox::headerTemplate) putByte(b);

  for (std::size_t i = 2; i < arguments.size(); ++i) {
    if (writeFailed) break;
    loadArgument(arguments[i]);
    std::fprintf(messageStream, "%s\n", argumentBuffer.c_str());
    if (!argumentBuffer.empty() && argumentBuffer[0] == '/') {
      std::string_view item(argumentBuffer);
      const char* added = "nothing";
      switch (item.size() > 1 ? item[1] : '\0') {
        case 'S':
          addSilence(item.substr(1));
          added = "a silence block";
          break;
        case 'M':
          addMarker(item.substr(1));
          added = "a marker block";
          break;
        case 'R':
          addRepeat(item.substr(1));
          added = isRepeatEnd(item.substr(1)) ? "a repeat end block" : "a repeat start block";
          break;
        default: break;
      }
      if (readsAsAPath(item)) reportPathTakenAsSwitch(argumentBuffer, added);
    } else if (openSource()) {
      startSource();
      skipSourceHeader();
      sourceEnded = 0;
      copyBlocks();
      vox::dosClose(sourceHandle);
    }
  }

  putByte(static_cast<std::uint8_t>(vox::BlockType::Terminator));
  flushTarget();
  vox::dosClose(targetHandle);
  std::fflush(messageStream);
  return errorReported ? vox::exitStatus::reported : vox::exitStatus::clean;
}

void resetJoiner() {
  resetStreams();
  argumentBuffer.clear();
}

}  // namespace voxcat
