// The PC's real-mode memory: a 1 MiB address space reached through far pointers, and the
// DOS memory blocks taken from its conventional-memory arena.
//
// Every access is bounds-checked: an access that leaves the 1 MiB reads as 0 and writes
// nothing, and is counted in memoryFaults() so tests can see it.
#pragma once

#include <cstdint>

namespace host {

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  // Linear address = segment * 16 + offset.
  constexpr std::uint32_t linear() const { return (std::uint32_t{segment} << 4) + offset; }
  constexpr bool isNull() const { return segment == 0 && offset == 0; }
  // The pointer moved on by `bytes` within its segment, as 8086 offset arithmetic does.
  constexpr FarPtr plus(std::uint16_t bytes) const {
    return FarPtr{segment, static_cast<std::uint16_t>(offset + bytes)};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

constexpr std::uint32_t memorySize = 0x100000;  // 1 MiB
// Below the arena: vectors, BIOS data, DOS and the program's own image.
constexpr std::uint16_t programDataSegment = 0x0800;  // the program's data segment, 64 KB
constexpr std::uint16_t arenaFirstSegment = 0x1800;
constexpr std::uint16_t arenaEndSegment = 0xA000;  // 640 KB: the end of conventional memory

std::uint8_t peekByte(FarPtr at);
void pokeByte(FarPtr at, std::uint8_t value);
std::uint16_t peekWord(FarPtr at);  // little-endian
void pokeWord(FarPtr at, std::uint16_t value);

// One atomic 16-bit load or store, for words shared with another thread (the driver's
// status word). The address must be even; an odd one counts as a fault.
std::uint16_t atomicPeekWord(FarPtr at);
void atomicPokeWord(FarPtr at, std::uint16_t value);

// Host pointer to `size` bytes at `at`, or nullptr when they do not all lie in memory.
std::uint8_t* hostPointer(FarPtr at, std::uint32_t size);

// Number of out-of-bounds accesses since the last resetMemory().
std::uint32_t memoryFaults();

// DOS function 48h: a block of `paragraphs` 16-byte paragraphs from the arena (0 paragraphs
// are granted as an empty block, as DOS does). When there is no room it fails with error 8
// and `largestFree`, the largest block DOS could give, as DOS reports it in BX.
struct DosAllocation {
  bool failed = false;
  std::uint16_t segment = 0;      // when !failed
  std::uint16_t errorCode = 0;    // 8 (insufficient memory) when failed
  std::uint16_t largestFree = 0;  // paragraphs, when failed
};
DosAllocation dosAllocate(std::uint16_t paragraphs);
// DOS function 49h: false (error 9, invalid memory block) when `segment` is no block in use.
bool dosFree(std::uint16_t segment);
// The DOS block in use that holds the linear address `linear`, if any: its first byte and its
// size in bytes. The audio driver keeps playback and recording inside that block.
struct DosBlockSpan {
  std::uint32_t firstLinear = 0;
  std::uint32_t bytes = 0;
};
bool dosBlockHolding(std::uint32_t linear, DosBlockSpan& span);
// Frees every block in use, the newest (highest) first, as DOS does for a program it ends.
void dosFreeAllBlocks();
// Paragraphs in use in the arena, for tests that check every block was freed.
std::uint32_t paragraphsInUse();
// The last paragraph count asked of dosAllocate, for tests of the callers' rounding.
std::uint16_t lastAllocationRequest();

// Clears memory, frees every block and zeroes the fault count (tests, program start).
void resetMemory();

}  // namespace host
