/*
 * Allocates, sizes and merges bit sets, always through kpAllocZero so that new blocks read as
 * zero. Sizes are counted in 64-bit blocks, and both growth paths take half again the request.
 */
#include "physics/core/bitset.h"

#include <bit>
#include <cstring>

#include "physics/core/core.h"

namespace {
// Sizes in 64-bit: bit counts near 2^32 must not wrap to a tiny array.
uint32_t BlocksFor(uint64_t bits) { return static_cast<uint32_t>((bits + 63) / 64); }
uint64_t BlockBytes(uint64_t blocks) { return blocks * sizeof(uint64_t); }
}  // namespace

kpBitSet kpCreateBitSet(uint32_t bitCapacity) {
  kpBitSet set = {};
  // BlocksFor rounds up: 65 bits take 2 blocks, while 0 bits take none and allocate nothing.
  set.blockCapacity = BlocksFor(bitCapacity);
  set.bits = static_cast<uint64_t*>(kpAllocZero(BlockBytes(set.blockCapacity)));
  return set;
}

void kpDestroyBitSet(kpBitSet* set) {
  kpFree(set->bits, BlockBytes(set->blockCapacity));
  *set = {};
}

void kpSetBitCountAndClear(kpBitSet* set, uint32_t bitCount) {
  uint32_t blockCount = BlocksFor(bitCount);
  if (set->blockCapacity < blockCount) {
    // The old bits are freed rather than copied, because the blocks in use are zeroed below
    // anyway.
    kpFree(set->bits, BlockBytes(set->blockCapacity));
    // For example, a bitCount of 100 needs 2 blocks, and the capacity is sized for 150 bits, which
    // is 3 blocks.
    uint64_t bitCapacity = uint64_t(bitCount) + bitCount / 2;
    set->blockCapacity = BlocksFor(bitCapacity);
    set->bits = static_cast<uint64_t*>(kpAllocZero(BlockBytes(set->blockCapacity)));
  }
  set->blockCount = blockCount;
  if (blockCount > 0) memset(set->bits, 0, BlockBytes(blockCount));
}

void kpGrowBitSet(kpBitSet* set, uint32_t blockCount) {
  if (set->blockCapacity < blockCount) {
    uint64_t wanted = uint64_t(blockCount) + blockCount / 2;
    // Half again a very large request can exceed 32 bits, so the capacity is clamped.
    uint32_t newCapacity = wanted > UINT32_MAX ? UINT32_MAX : uint32_t(wanted);
    auto* bits = static_cast<uint64_t*>(kpAllocZero(BlockBytes(newCapacity)));
    // Only the old blocks are copied; kpAllocZero leaves the rest zero.
    if (set->blockCapacity > 0) memcpy(bits, set->bits, BlockBytes(set->blockCapacity));
    kpFree(set->bits, BlockBytes(set->blockCapacity));
    set->bits = bits;
    set->blockCapacity = newCapacity;
  }
  set->blockCount = blockCount;
}

void kpInPlaceUnion(kpBitSet* setA, const kpBitSet* setB) {
  // Blocks of setB beyond setA's count are ignored.
  for (uint32_t i = 0; i < setA->blockCount; ++i) setA->bits[i] |= setB->bits[i];
}

uint32_t kpCountSetBits(const kpBitSet* set) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < set->blockCount; ++i) count += uint32_t(std::popcount(set->bits[i]));
  return count;
}
