// The registers a BIOS service takes and gives back, with their byte halves.
#pragma once

#include <cstdint>

namespace host {

// Carries the four 16-bit registers and the zero flag between a caller and a service. The byte
// halves are not stored but worked out from the words by shift and mask, so a word and its halves
// cannot disagree; a write to ax shows at once in ah() and al().
struct BiosRegisters {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  bool zeroFlag = false;

  static constexpr std::uint8_t high(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
  static constexpr std::uint8_t low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
  static constexpr std::uint16_t join(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
  }

  constexpr std::uint8_t ah() const { return high(ax); }
  constexpr std::uint8_t al() const { return low(ax); }
  constexpr std::uint8_t bh() const { return high(bx); }
  constexpr std::uint8_t bl() const { return low(bx); }
  constexpr std::uint8_t ch() const { return high(cx); }
  constexpr std::uint8_t cl() const { return low(cx); }
  constexpr std::uint8_t dh() const { return high(dx); }
  constexpr std::uint8_t dl() const { return low(dx); }

  // Each setter rebuilds the word from the new byte and the half it keeps: with AX = 0341h,
  // setAh(0Eh) gives 0E41h.
  constexpr void setAh(std::uint8_t v) { ax = join(v, al()); }
  constexpr void setAl(std::uint8_t v) { ax = join(ah(), v); }
  constexpr void setBh(std::uint8_t v) { bx = join(v, bl()); }
  constexpr void setBl(std::uint8_t v) { bx = join(bh(), v); }
  constexpr void setCh(std::uint8_t v) { cx = join(v, cl()); }
  constexpr void setCl(std::uint8_t v) { cx = join(ch(), v); }
  constexpr void setDh(std::uint8_t v) { dx = join(v, dl()); }
  constexpr void setDl(std::uint8_t v) { dx = join(dh(), v); }
};

}  // namespace host
