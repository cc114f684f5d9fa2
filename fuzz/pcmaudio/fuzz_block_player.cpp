// Plays arbitrary bytes as voice data through the block player and the rate conversion. The
// data lies at the very end of its buffer, so any read past it is caught; loops that never
// end are cut off after a fixed amount of sound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcmaudio/block_player.h"
#include "pcmaudio/resampler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the loop is driven; the rest is the voice data.
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  const std::uint8_t* voice = bytes.empty() ? nullptr : bytes.data();

  pcmaudio::BlockPlayer player(voice, bytes.size(), [](std::uint16_t) {});
  pcmaudio::Resampler resampler(8000 + 4000 * (mode & 7));
  std::int16_t out[257];
  const std::size_t frames = 1 + (mode >> 3) % 256;
  for (int call = 0; call < 2000; ++call) {
    if (call == 100 && (mode & 0x80)) player.requestEnd();
    if (!resampler.render(player, out, frames)) break;
  }
  return 0;
}
