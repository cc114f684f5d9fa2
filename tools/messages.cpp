/*
 * Builds the tools' messages as strings and prints those that go straight to standard error. The
 * functions in words give only the reason, and messageLine puts the program and file before it,
 * either for say to print at once or for a caller to keep. Reasons from the system and from a
 * library are brought to the same form, so that they read alike in such a line.
 */
#include "tools/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/program.h"
#include "tools/output_file.h"

namespace tools {

std::string messageLine(std::string_view program, std::string_view file, std::string_view what) {
  std::string line;
  // The 5 is for two ": " separators and the newline.
  line.reserve(program.size() + file.size() + what.size() + 5);
  line.append(program).append(": ").append(file).append(": ").append(what).append("\n");
  return line;
}

void say(std::string_view program, std::string_view file, std::string_view what) {
  std::fputs(messageLine(program, file, what).c_str(), stderr);
}

int usageError(std::string_view program, std::string_view what) {
  // A string_view need not end in a null byte, which %s requires; hence this copy, and the
  // explicit length for `what`.
  const std::string name(program);
  std::fprintf(stderr, "%s: %.*s\nTry '%s --help' for more information.\n", name.c_str(),
               static_cast<int>(what.size()), what.data(), name.c_str());
  return vox::exitStatus::notRun;
}

// The text is copied at once, since a later strerror call may overwrite its buffer.
std::string systemReason(int error) { return std::strerror(error); }

std::string libraryReason(std::string_view text) {
  // At most one prefix is taken off, and only from the very start; text without one keeps its
  // beginning.
  for (std::string_view prefix : {"System error : ", "Error : "}) {
    if (text.substr(0, prefix.size()) == prefix) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

namespace words {
std::string isADirectory() { return systemReason(EISDIR); }
namespace {
std::string hex4(unsigned value) {
  char text[8];
  // The mask keeps the value to four digits, so it fits the buffer: 0x10A gives "010A".
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}
}  // namespace

std::string tooShortForVoiceFile(std::uint64_t bytes) {
  return "not a voice file: " + std::to_string(bytes) + " bytes, shorter than a header and a block";
}

std::string checkWordMismatch(unsigned check, unsigned version) {
  return "not a voice file: byte 24: the check word " + hex4(check) + "h does not belong to version " +
         hex4(version) + "h";
}

std::string firstBlockPastEnd(std::uint64_t offset, std::uint64_t bytes) {
  return "byte 20: the first block's offset " + std::to_string(offset) + " lies at or past the end of the file (" +
         std::to_string(bytes) + " bytes)";
}

std::string blockClaimsMore(std::uint64_t claimed, std::uint64_t held) {
  return "the block claims " + std::to_string(claimed) + " bytes and the file holds " + std::to_string(held);
}

std::string unknownBlockType(unsigned type, std::uint64_t bytes) {
  char hex[8];
  // Only the low byte is shown, as two digits: type 10 reads "0A".
  std::snprintf(hex, sizeof hex, "%02X", type & 0xFFu);
  return std::string("block type ") + hex + "h is unknown; its " + std::to_string(bytes) + " bytes were passed over";
}

std::string cannotCreateIn(const std::string& output, const std::string& reason) {
  // Names the folder rather than the output, because the file that failed is a temporary one
  // beside it.
  return "cannot create a file in " + folderOf(output) + ": " + reason;
}
}  // namespace words

}  // namespace tools
