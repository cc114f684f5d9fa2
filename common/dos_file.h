// DOS file services (open, create, close, read, write) on the host's file calls.
//
// Results are what DOS leaves in AX: a handle or a count, or a DOS error code with
// `dosFailed` set. End of file is a count of 0; a write that a full disk or a file-size
// limit cuts short returns the short count with `dosFailed` clear, as DOS does. A file never
// gets one of the standard handles 0 to 2, even when the program was started with one closed.
// Names are DOS names: `\` and `/` both separate directories, and each component is
// matched against its directory's entries without regard to case (see hostPath).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vox {

// DOS error codes that the layer returns.
namespace dosError {
constexpr std::uint16_t invalidFunction = 1;
constexpr std::uint16_t fileNotFound = 2;
constexpr std::uint16_t pathNotFound = 3;
constexpr std::uint16_t tooManyOpenFiles = 4;
constexpr std::uint16_t accessDenied = 5;
constexpr std::uint16_t invalidHandle = 6;
constexpr std::uint16_t insufficientMemory = 8;
constexpr std::uint16_t generalFailure = 31;
}  // namespace dosError

// 0 or 1: whether the most recent operation failed.
extern std::uint16_t dosFailed;

std::uint16_t dosOpen(const std::string& name);
std::uint16_t dosCreate(const std::string& name);

// A DOS name resolved to the host path that it stands for (hostPath below), for a caller that
// looks at a file before it creates it: between them they resolve the name once.
struct DosResolvedName {
  std::string hostPath;
};
DosResolvedName dosResolveName(const std::string& name);
// The same call as dosCreate with the name, on a name resolved just before.
std::uint16_t dosCreate(const DosResolvedName& name);
std::uint16_t dosClose(std::uint16_t handle);
std::uint16_t dosRead(std::uint16_t handle, std::uint16_t count, void* buffer);
std::uint16_t dosWrite(std::uint16_t handle, std::uint16_t count, const void* buffer);

// Whether two open handles are the same file on disk (device and inode), by whatever names
// they were opened. False when either handle is not open. Leaves `dosFailed` alone.
bool dosSameFile(std::uint16_t first, std::uint16_t second);

// Which file on disk a name stands for: its device and inode, links followed.
struct DosFileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const DosFileIdentity&) const = default;
};

// The identity of the existing file that a DOS name stands for; none when no file of that name
// exists. Opens nothing: `dosFailed` is left alone.
std::optional<DosFileIdentity> dosFileIdentity(const DosResolvedName& name);
std::optional<DosFileIdentity> dosFileIdentity(const std::string& name);

// Whether two DOS names both stand for an existing file and it is the same one (device and
// inode, links followed), without opening either. Makes no DOS call: `dosFailed` is left alone.
bool dosSameFileByName(const std::string& first, const std::string& second);

// The host path that a DOS name stands for: separators of both kinds become '/', and each
// component that has no exact entry takes the first entry (in byte order) of its directory
// that matches it without regard to ASCII case. Components with no match stay as given.
std::string hostPath(std::string_view dosName);

// Translates a host errno into the DOS error code that stands for it.
std::uint16_t dosErrorFromErrno(int err);

// Test seam. `fault`, when set, runs before each operation: a value makes the operation fail
// with that DOS error code without touching the file. `observe` sees every call and result.
enum class DosOperation { Open, Create, Close, Read, Write };
struct DosCallRecord {
  DosOperation operation;
  std::uint16_t handle;  // the handle worked on (the new handle for Open and Create)
  std::uint16_t count;   // the count asked for (Read, Write)
  std::uint16_t result;
  bool failed;
};
struct DosSeam {
  std::function<std::optional<std::uint16_t>(DosOperation, std::uint16_t handle, std::uint16_t count)> fault;
  std::function<void(const DosCallRecord&)> observe;
};
void setDosSeam(DosSeam seam);

}  // namespace vox
