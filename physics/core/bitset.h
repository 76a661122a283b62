// Internal to the engine; not part of physics/kp.h.
// A set of bits in 64-bit blocks: bit i lives in block i / 64 at position
// i % 64. Per-worker sets are cleared each step and OR-merged; the graph's
// colour sets grow as bodies are added. Blocks only grow, never shrink.
#pragma once

#include <cstdint>

typedef struct kpBitSet {
  uint64_t* bits;
  uint32_t blockCapacity;  // allocated blocks
  uint32_t blockCount;     // blocks in use
} kpBitSet;

// Room for bitCapacity bits, all zero, blockCount 0.
kpBitSet kpCreateBitSet(uint32_t bitCapacity);
void kpDestroyBitSet(kpBitSet* set);
// Sizes the set for bitCount bits and zeroes the blocks in use; when it must
// grow, the old contents are dropped and half again as much room is taken.
void kpSetBitCountAndClear(kpBitSet* set, uint32_t bitCount);
// Sets blockCount (a count of blocks, not bits), growing to half again the
// request when short; blocks already allocated keep their bits, new ones are 0.
void kpGrowBitSet(kpBitSet* set, uint32_t blockCount);
// setA |= setB over setA's blocks in use; setB must have at least as many.
void kpInPlaceUnion(kpBitSet* setA, const kpBitSet* setB);
// Set bits among the blocks in use.
uint32_t kpCountSetBits(const kpBitSet* set);

// ---- Single bits ------------------------------------------------------------------

// No bound test: the caller has sized the set for `bit`.
inline void kpSetBit(kpBitSet* set, uint32_t bit) { set->bits[bit / 64] |= uint64_t(1) << (bit % 64); }

// Grows the set first when `bit` lies beyond the blocks in use.
inline void kpSetBitGrow(kpBitSet* set, uint32_t bit) {
  uint32_t block = bit / 64;
  if (block >= set->blockCount) kpGrowBitSet(set, block + 1);
  set->bits[block] |= uint64_t(1) << (bit % 64);
}

// Bits beyond the blocks in use are already clear.
inline void kpClearBit(kpBitSet* set, uint32_t bit) {
  uint32_t block = bit / 64;
  if (block >= set->blockCount) return;
  set->bits[block] &= ~(uint64_t(1) << (bit % 64));
}

// False beyond the blocks in use.
inline bool kpGetBit(const kpBitSet* set, uint32_t bit) {
  uint32_t block = bit / 64;
  if (block >= set->blockCount) return false;
  return (set->bits[block] & (uint64_t(1) << (bit % 64))) != 0;
}
