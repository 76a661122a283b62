// Tests of the bit set: block counts, resizing, growing, out-of-range bits and union.
#include "physics/core/bitset.h"

#include <gtest/gtest.h>

#include "physics/kp.h"

namespace {

// Each case pairs a bit count with the blocks it needs at 64 bits per block, so 65 bits need 2 and
// 0 bits need none. Creating with 128 bits reserves 2 blocks but puts none in use. Counts that fit
// the capacity leave it at 2.
TEST(BitSet, BlockCountsRoundBitsUpToWholeBlocks) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}};
  kpBitSet set = kpCreateBitSet(128);
  EXPECT_EQ(set.blockCapacity, 2u);
  EXPECT_EQ(set.blockCount, 0u);
  for (auto [bits, blocks] : cases) {
    kpSetBitCountAndClear(&set, bits);
    EXPECT_EQ(set.blockCount, blocks) << bits;
    EXPECT_EQ(set.blockCapacity, 2u) << bits;
  }
  kpDestroyBitSet(&set);
}

TEST(BitSet, ResizingClearsAndGrowsByHalfAgain) {
  int64_t before = kpGetByteCount();
  kpBitSet set = kpCreateBitSet(64);
  kpSetBitCountAndClear(&set, 64);
  kpSetBit(&set, 3);
  // Setting the count clears every bit even when the count is unchanged, so bit 3 is gone.
  kpSetBitCountAndClear(&set, 64);
  EXPECT_FALSE(kpGetBit(&set, 3));

  kpSetBit(&set, 63);
  // 200 bits need 4 blocks, more than the 1 reserved. The new capacity adds half again of the
  // requested bits and rounds up to whole blocks. The old bit 63 is not kept.
  kpSetBitCountAndClear(&set, 200);
  EXPECT_EQ(set.blockCount, 4u);
  EXPECT_EQ(set.blockCapacity, 5u);  // (200 + 100 + 63) / 64
  EXPECT_EQ(kpCountSetBits(&set), 0u);
  kpDestroyBitSet(&set);
  // Destroying the set nulls its pointer, and the byte count returns to its start, so every
  // allocation was freed.
  EXPECT_EQ(set.bits, nullptr);
  EXPECT_EQ(kpGetByteCount(), before);
}

TEST(BitSet, GrowingKeepsBitsAndZeroesNewBlocks) {
  kpBitSet set = kpCreateBitSet(256);
  kpSetBitCountAndClear(&set, 64);
  kpSetBit(&set, 5);
  // Beyond the blocks in use but within capacity: the old contents stay.
  kpGrowBitSet(&set, 3);
  // Growing to 3 blocks fits the capacity of 4, so only the count rises and bit 5 stays.
  EXPECT_EQ(set.blockCount, 3u);
  EXPECT_EQ(set.blockCapacity, 4u);
  kpSetBit(&set, 190);
  // 10 blocks exceed the capacity of 4, so it becomes 15, half again of 10. Bit 190 in block 2 is
  // carried over with bit 5.
  kpGrowBitSet(&set, 10);
  EXPECT_EQ(set.blockCount, 10u);
  EXPECT_EQ(set.blockCapacity, 15u);
  EXPECT_TRUE(kpGetBit(&set, 5));
  EXPECT_TRUE(kpGetBit(&set, 190));
  EXPECT_EQ(kpCountSetBits(&set), 2u);
  for (uint32_t block = 4; block < 15; ++block) EXPECT_EQ(set.bits[block], 0u) << block;
  kpDestroyBitSet(&set);
}

// A set created with no bits has no blocks. Reading or clearing far beyond them returns false or
// does nothing. Only kpSetBitGrow extends the set: bit 130 lies in block 2, so 3 blocks come into
// use.
TEST(BitSet, SingleBitsBeyondTheBlocksInUseAreHarmless) {
  kpBitSet set = kpCreateBitSet(0);
  EXPECT_FALSE(kpGetBit(&set, 1000));
  kpClearBit(&set, 1000);
  kpSetBitGrow(&set, 130);
  EXPECT_EQ(set.blockCount, 3u);
  EXPECT_EQ(set.blockCapacity, 4u);
  EXPECT_TRUE(kpGetBit(&set, 130));
  EXPECT_FALSE(kpGetBit(&set, 129));
  kpClearBit(&set, 130);
  EXPECT_FALSE(kpGetBit(&set, 130));
  kpClearBit(&set, 5000);
  EXPECT_FALSE(kpGetBit(&set, 5000));
  kpDestroyBitSet(&set);
}

// The union covers only a's 2 blocks in use. Bit 0 is in both sets and counts once, and bits 64
// and 127 come from b. Bit 150 lies in b's third block, so a's block 2 stays zero and a holds 3
// bits.
TEST(BitSet, UnionMergesOnlyTheBlocksInUse) {
  kpBitSet a = kpCreateBitSet(192);
  kpBitSet b = kpCreateBitSet(192);
  kpSetBitCountAndClear(&a, 128);
  kpSetBitCountAndClear(&b, 192);
  kpSetBit(&a, 0);
  kpSetBit(&b, 0);
  kpSetBit(&b, 64);
  kpSetBit(&b, 127);
  kpSetBit(&b, 150);  // beyond a's blocks in use
  kpInPlaceUnion(&a, &b);
  EXPECT_EQ(kpCountSetBits(&a), 3u);
  EXPECT_TRUE(kpGetBit(&a, 64));
  EXPECT_TRUE(kpGetBit(&a, 127));
  EXPECT_EQ(a.bits[2], 0u);
  kpDestroyBitSet(&a);
  kpDestroyBitSet(&b);
}

}  // namespace
