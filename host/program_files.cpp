#include "host/program_files.h"

#include <unistd.h>

#include <climits>

namespace host {

std::string executableDirectory() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // A path that fills the buffer may have been cut short.
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof path - 1)) return {};
  std::string executable(path, static_cast<std::size_t>(length));
  auto slash = executable.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : executable.substr(0, slash);
}

std::string currentDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string();
}

}  // namespace host
