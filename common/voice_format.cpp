/*
 * Holds the standard header bytes and splits a raw header into fields without validating them.
 */
#include "common/voice_format.h"

#include <algorithm>

namespace vox {

// After the magic, low byte first: offset 001Ah (26, headerSize), version 010Ah, check FEF5h +
// 1234h = 1129h modulo 10000h.
const std::array<std::uint8_t, headerSize> headerTemplate = {
    'R', 'e', 's', 'o', 'n', 'a', 'n',  't',  ' ',  'V',  'o',  'i',  'c',
    'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11,
};

// `bytes` must have 26 readable bytes; no length is checked.
VoiceFileHeader VoiceFileHeader::parse(const std::uint8_t* bytes) {
  VoiceFileHeader header;
  std::copy(bytes + headerField::magic, bytes + headerField::magic + header.magic.size(),
            header.magic.begin());
  header.dataOffset = readLe16(bytes + headerField::dataOffset);
  header.version = readLe16(bytes + headerField::version);
  header.check = readLe16(bytes + headerField::check);
  return header;
}

}  // namespace vox
