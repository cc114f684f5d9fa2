#include "pcmaudio/driver_image.h"

#include <cstring>

namespace pcmaudio {

std::vector<std::uint8_t> driverImageBytes() {
  constexpr std::size_t nameOffset = 12;
  constexpr std::size_t nameBytes = sizeof driverName;  // with its zero byte
  constexpr std::size_t codeOffset = nameOffset + nameBytes;
  const std::uint8_t code[] = {0xB8, 0xFF, 0xFF, 0xCB};  // mov ax, 0FFFFh; retf
  static_assert(codeOffset - 2 < 0x80, "the short jump reaches the code");

  std::vector<std::uint8_t> image(codeOffset + sizeof code, 0);
  image[0] = 0xEB;  // jmp short, counted from the end of its 2 bytes
  image[1] = static_cast<std::uint8_t>(codeOffset - 2);
  image[2] = 0x90;  // nop
  std::memcpy(image.data() + 3, driverIdentification, 8);
  std::memcpy(image.data() + nameOffset, driverName, nameBytes);
  std::memcpy(image.data() + codeOffset, code, sizeof code);
  return image;
}

}  // namespace pcmaudio
