// The key decoder reads whatever bytes arrive on standard input or from the terminal. Random
// bytes, with "no byte came in time" at random places, must decode without a fault, never
// give the key code 0000h (which a waiting program cannot tell from no key), and leave
// nothing held after a flush.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses after which bytes the input pauses.
  const std::uint8_t pauseMask = data[0];
  terminal::KeyDecoder decoder;
  std::vector<std::uint16_t> keys;
  for (std::size_t i = 1; i < size; ++i) {
    decoder.feed(data[i], keys);
    if ((data[i] & pauseMask) == pauseMask && pauseMask != 0) {
      decoder.flushPending(keys);
      if (decoder.pending()) std::abort();
    }
  }
  decoder.flushPending(keys);
  if (decoder.pending()) std::abort();
  for (std::uint16_t key : keys) {
    if (key == 0) std::abort();
  }
  // Every byte of the upper half of the PC character set shows as a code point that, typed
  // back as UTF-8, gives the same byte.
  for (std::size_t i = 1; i < size; ++i) {
    std::uint8_t back = 0;
    if (data[i] >= 0x80 &&
        (!terminal::byteForCodePoint(terminal::codePointForByte(data[i]), back) || back != data[i])) {
      std::abort();
    }
  }
  return 0;
}
