// A folder of a fuzz target's own for the files it makes: in memory where the host has
// /dev/shm, else in /tmp, with a name of its own, removed when the target ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

inline const std::string& makeWorkDirectory(const std::string& name) {
  static std::string path;
  path = (std::filesystem::exists("/dev/shm") ? "/dev/shm/" : "/tmp/") + name + ".XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) std::abort();
  std::atexit([] { std::filesystem::remove_all(path); });
  return path;
}

}  // namespace fuzzing
