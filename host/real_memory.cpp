/*
 * Backs far-pointer access with one static array and hands out blocks of it as DOS does. Accesses
 * turn the far pointer into a linear address and pass one bounds check, which also counts the
 * faults. The allocator stores only the blocks in use and works out the gaps on each request, so
 * freeing is a plain erase. The arena mutex covers the block map and the last request but not the
 * memory contents; threads that share a word need the atomic pair.
 */
#include "host/real_memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace host {

namespace {

// Memory is kept as 16-bit words, so that the word at an even linear address is a real
// uint16_t object that std::atomic_ref may work on. Bytes are reached through the words'
// object representation (unsigned char access), which puts linear addresses in byte order on
// a little-endian host, as on the PC.
static_assert(std::endian::native == std::endian::little, "real-mode memory assumes a little-endian host");
static_assert(alignof(std::uint16_t) >= std::atomic_ref<std::uint16_t>::required_alignment);
std::uint16_t words[memorySize / 2];
std::uint8_t* const memory = reinterpret_cast<std::uint8_t*>(words);
std::atomic<std::uint32_t> faults{0};

std::mutex arenaMutex;
std::map<std::uint16_t, std::uint16_t> blocksInUse;  // segment -> paragraphs
std::uint16_t lastRequest = 0;

// linear is tested first so that the subtraction cannot wrap, and size is compared with the room
// left because adding it to linear could overflow.
bool inBounds(std::uint32_t linear, std::uint32_t size) {
  if (linear < memorySize && size <= memorySize - linear) return true;
  faults.fetch_add(1, std::memory_order_relaxed);
  return false;
}

}  // namespace

std::uint8_t peekByte(FarPtr at) { return inBounds(at.linear(), 1) ? memory[at.linear()] : 0; }

void pokeByte(FarPtr at, std::uint8_t value) {
  if (inBounds(at.linear(), 1)) memory[at.linear()] = value;
}

// The bytes are checked one by one and plus wraps the offset, so a word at offset FFFFh takes its
// high byte from offset 0 of the same segment.
std::uint16_t peekWord(FarPtr at) {
  return static_cast<std::uint16_t>(peekByte(at) | (peekByte(at.plus(1)) << 8));
}

void pokeWord(FarPtr at, std::uint16_t value) {
  pokeByte(at, static_cast<std::uint8_t>(value & 0xFF));
  pokeByte(at.plus(1), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t atomicPeekWord(FarPtr at) {
  std::uint32_t linear = at.linear();
  // An odd address stops before inBounds runs, so its fault is counted by hand; inBounds has
  // already counted an even one that is out of range.
  if ((linear & 1) != 0 || !inBounds(linear, 2)) {
    if ((linear & 1) != 0) faults.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  std::atomic_ref<std::uint16_t> word(words[linear / 2]);
  return word.load(std::memory_order_seq_cst);
}

void atomicPokeWord(FarPtr at, std::uint16_t value) {
  std::uint32_t linear = at.linear();
  if ((linear & 1) != 0 || !inBounds(linear, 2)) {
    if ((linear & 1) != 0) faults.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::atomic_ref<std::uint16_t> word(words[linear / 2]);
  word.store(value, std::memory_order_seq_cst);
}

// The range runs on in linear addresses and does not wrap at the segment's end as peekWord does.
std::uint8_t* hostPointer(FarPtr at, std::uint32_t size) {
  return inBounds(at.linear(), size) ? memory + at.linear() : nullptr;
}

std::uint32_t memoryFaults() { return faults.load(); }

DosAllocation dosAllocate(std::uint16_t paragraphs) {
  std::lock_guard lock(arenaMutex);
  lastRequest = paragraphs;
  // Each block is preceded by its one-paragraph control block, as under DOS; first fit.
  const std::uint32_t needed = std::uint32_t{paragraphs} + 1;
  std::uint32_t candidate = arenaFirstSegment;  // where the next control block could go
  std::uint32_t largest = 0;
  // One paragraph of each gap goes to the control block, so an empty arena offers A000h - 1800h -
  // 1 = 87FFh paragraphs.
  auto tryGap = [&](std::uint32_t gapEnd) {
    std::uint32_t gap = gapEnd > candidate ? gapEnd - candidate : 0;
    largest = std::max(largest, gap > 0 ? gap - 1 : 0);
    return gap >= needed;
  };
  for (auto [segment, size] : blocksInUse) {
    if (tryGap(std::uint32_t{segment} - 1)) break;
    candidate = std::uint32_t{segment} + size;
  }
  // The next block, or the arena's end, closes the gap. The bound must be strict because an empty
  // block ends where it starts: one at 1801h leaves candidate at 1801h and must itself be skipped.
  auto next = blocksInUse.upper_bound(static_cast<std::uint16_t>(candidate));
  std::uint32_t gapEnd = next == blocksInUse.end() ? arenaEndSegment : std::uint32_t{next->first} - 1;
  if (!tryGap(gapEnd)) {
    return DosAllocation{true, 0, 8, static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF))};
  }
  auto segment = static_cast<std::uint16_t>(candidate + 1);
  blocksInUse[segment] = paragraphs;
  return DosAllocation{false, segment, 0, 0};
}

bool dosFree(std::uint16_t segment) {
  std::lock_guard lock(arenaMutex);
  return blocksInUse.erase(segment) == 1;
}

bool dosBlockHolding(std::uint32_t linear, DosBlockSpan& span) {
  std::lock_guard lock(arenaMutex);
  // Blocks do not overlap, so only the last one that starts at or below the address can hold it.
  // An empty block holds no address, and span stays untouched on false.
  auto after =
      blocksInUse.upper_bound(static_cast<std::uint16_t>(std::min<std::uint32_t>(linear >> 4, 0xFFFF)));
  if (after == blocksInUse.begin()) return false;
  auto [segment, paragraphs] = *std::prev(after);
  const std::uint32_t first = std::uint32_t{segment} << 4;
  const std::uint32_t bytes = std::uint32_t{paragraphs} << 4;
  if (linear < first || linear - first >= bytes) return false;
  span = DosBlockSpan{first, bytes};
  return true;
}

void dosFreeAllBlocks() {
  std::lock_guard lock(arenaMutex);
  while (!blocksInUse.empty()) blocksInUse.erase(std::prev(blocksInUse.end()));
}

std::uint32_t paragraphsInUse() {
  std::lock_guard lock(arenaMutex);
  std::uint32_t total = 0;
  for (auto [segment, size] : blocksInUse) total += size;
  return total;
}

std::uint16_t lastAllocationRequest() {
  std::lock_guard lock(arenaMutex);
  return lastRequest;
}

void resetMemory() {
  std::lock_guard lock(arenaMutex);
  std::memset(words, 0, sizeof words);
  blocksInUse.clear();
  lastRequest = 0;
  faults.store(0);
}

}  // namespace host
