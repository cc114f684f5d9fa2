// The cue points of a written file, however many, as the tools' metadata unit reads them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/riff_metadata.h"

namespace cli {

inline std::vector<tools::Marker> cuePoints(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  auto read = tools::readMetadata(fd);
  close(fd);
  return read.metadata.markers;
}

}  // namespace cli
