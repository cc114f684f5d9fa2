// A device node made in a test's own folder (never on the real /dev), for outputs that are
// devices.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace fixtures {

// Makes the node (`type` S_IFCHR or S_IFBLK) at `path`. An empty string, or the reason this
// machine cannot give one that works, for a test to skip with: not root, mknod not permitted
// (a container), or a file system mounted without devices.
inline std::string makeDeviceNode(const std::filesystem::path& path, mode_t type, unsigned major, unsigned minor) {
  if (geteuid() != 0) return "making a device node needs root";
  if (mknod(path.c_str(), type | 0666, makedev(major, minor)) != 0)
    return std::string("mknod is not permitted here: ") + std::strerror(errno);
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0 && errno == EACCES) {
    unlink(path.c_str());
    return "the temporary folder's file system does not allow devices";
  }
  if (fd >= 0) close(fd);
  return "";
}

}  // namespace fixtures
