// How the modern tools speak: every message `name: file: what went wrong` on standard error,
// a usage error followed by the hint to --help, and one set of words for the faults both
// tools meet, the system's own where it has one (as a shell or ls would print them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// "program: file: what\n", for a tool that gathers a job's messages before printing them.
std::string messageLine(std::string_view program, std::string_view file, std::string_view what);
// The same line, printed on standard error now.
void say(std::string_view program, std::string_view file, std::string_view what);

// "program: what" and "Try 'program --help' for more information." on standard error; returns
// the usage status (vox::exitStatus::notRun).
int usageError(std::string_view program, std::string_view what);

// The system's words for an errno value ("No such file or directory").
std::string systemReason(int error);

// A library's message (libsndfile's) in the form of the tools' own: without its "System
// error : " or "Error : " and its closing full stop, so that a system error reads in the
// system's words ("System error : No space left on device." gives "No space left on device").
std::string libraryReason(std::string_view text);

// The words for faults both tools meet.
namespace words {
// A folder where a file was named: the system's word for EISDIR.
std::string isADirectory();
// An output that is the very file an input is (by device and inode).
constexpr const char* isTheInput = "is the input";

// What a walk of a voice file's blocks finds, after "byte N: ".
constexpr const char* endsWithoutTerminator = "the data ends without a terminator";
constexpr const char* blockHeadCutShort = "the block head is cut short by the end of the file";
// A file that is no voice file, or whose first block lies outside it.
std::string tooShortForVoiceFile(std::uint64_t bytes);
std::string checkWordMismatch(unsigned check, unsigned version);
std::string firstBlockPastEnd(std::uint64_t offset, std::uint64_t bytes);
std::string blockClaimsMore(std::uint64_t claimed, std::uint64_t held);
std::string unknownBlockType(unsigned type, std::uint64_t bytes);
// An output whose temporary file could not be made beside it: "cannot create a file in DIR:
// REASON", DIR the folder it goes to.
std::string cannotCreateIn(const std::string& output, const std::string& reason);
}  // namespace words

}  // namespace tools
