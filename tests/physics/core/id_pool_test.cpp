// Tests of the id pool: freed ids come back last freed first and the free stack grows.
#include "physics/core/id_pool.h"

#include <gtest/gtest.h>

#include "physics/kp.h"

namespace {

// Ids 0 to 6 come from nextIndex; freeing 5 then 3 pushes them on the free stack, so 3 pops first.
TEST(IdPool, FreedIdsComeBackLastFreedFirst) {
  kpIdPool pool = kpCreateIdPool();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(kpAllocId(&pool), i);
  kpFreeId(&pool, 5);
  kpFreeId(&pool, 3);
  // Seven ids were handed out and two sit on the free stack, so 7 - 2 = 5 are live.
  EXPECT_EQ(pool.nextIndex - pool.freeCount, 5);
  EXPECT_EQ(kpAllocId(&pool), 3);
  EXPECT_EQ(kpAllocId(&pool), 5);
  // With the free stack empty again, allocation falls back to nextIndex, which then moves on to 8.
  EXPECT_EQ(kpAllocId(&pool), 7);
  EXPECT_EQ(pool.nextIndex, 8);
  kpDestroyIdPool(&pool);
}

TEST(IdPool, FreeStackDoublesAndKeepsItsIds) {
  int64_t before = kpGetByteCount();
  kpIdPool pool = kpCreateIdPool();
  EXPECT_EQ(pool.freeCapacity, 32);
  for (int i = 0; i < 33; ++i) kpAllocId(&pool);
  // The 33rd free overflows the initial 32 slots, so the stack doubles to 64 and keeps the ids
  // pushed before it.
  for (int i = 0; i < 33; ++i) kpFreeId(&pool, i);
  EXPECT_EQ(pool.freeCapacity, 64);
  for (int i = 32; i >= 0; --i) EXPECT_EQ(kpAllocId(&pool), i);
  EXPECT_EQ(kpAllocId(&pool), 33);
  kpDestroyIdPool(&pool);
  EXPECT_EQ(pool.freeIds, nullptr);
  EXPECT_EQ(pool.freeCapacity, 0);
  EXPECT_EQ(kpGetByteCount(), before);
}

TEST(IdPool, EmptiedPoolGrowsFromEight) {
  kpIdPool pool = {};
  // A zero-initialized pool has no free stack yet; its first free creates one of 8 slots.
  kpFreeId(&pool, 4);
  EXPECT_EQ(pool.freeCapacity, 8);
  EXPECT_EQ(kpAllocId(&pool), 4);
  kpDestroyIdPool(&pool);
}

}  // namespace
