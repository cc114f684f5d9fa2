// G.711 companded samples: each byte is a sign, a 3-bit segment and a 4-bit step within the
// segment, expanded here to signed 16-bit linear samples.
//
//   A-law:  the even bits are inverted on the line; after undoing that, bit 7 set is positive.
//           Segments 0 and 1 step by 16, each later one by twice the one before; a sample is
//           put in the middle of its step.
//   mu-law: all bits are inverted on the line; after undoing that, bit 7 set is negative.
//           Segment s steps by 8 << s; the segments are laid end to end from a bias of 132,
//           which is taken off again.
#pragma once

#include <cstdint>

namespace sound {

std::int16_t expandALaw(std::uint8_t code);
std::int16_t expandMuLaw(std::uint8_t code);

}  // namespace sound
