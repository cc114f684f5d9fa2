// Build tool: writes PCMAUDIO.DRV to the path given.
#include <cstdio>

#include "pcmaudio/driver_image.h"

// Writes the image in one go and exits with 2 on wrong usage, 1 when opening, writing or closing
// fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_driver_image OUTPUT\n");
    return 2;
  }
  const auto image = pcmaudio::driverImageBytes();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // fclose stands first so that it runs even after a short write; its flush of buffered bytes can
  // fail too.
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
