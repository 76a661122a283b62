#include "physics/core/hash_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "physics/kp.h"

namespace {

std::vector<uint64_t> Slots(const kpHashSet& set) { return {set.keys, set.keys + set.capacity}; }

std::vector<uint64_t> Expect16(std::initializer_list<std::pair<int, uint64_t>> filled) {
  std::vector<uint64_t> slots(16, 0);
  for (auto [slot, key] : filled) slots[size_t(slot)] = key;
  return slots;
}

// Every key must be reachable from its home slot without crossing an empty slot.
::testing::AssertionResult KeysReachable(const kpHashSet& set) {
  uint32_t mask = set.capacity - 1;
  uint32_t count = 0;
  for (uint32_t slot = 0; slot < set.capacity; ++slot) {
    if (set.keys[slot] == 0) continue;
    count += 1;
    for (uint32_t i = kpKeyHash(set.keys[slot]) & mask; i != slot; i = (i + 1) & mask) {
      if (set.keys[i] == 0) {
        return ::testing::AssertionFailure()
               << "key " << set.keys[slot] << " in slot " << slot << " is cut off by empty slot " << i;
      }
    }
  }
  if (count != set.count) return ::testing::AssertionFailure() << count << " keys, count " << set.count;
  return ::testing::AssertionSuccess();
}

TEST(HashSet, CapacityIsAPowerOfTwoOfAtLeastSixteen) {
  const std::pair<int, uint32_t> cases[] = {{-5, 16}, {0, 16}, {16, 16}, {17, 32}, {32, 32}, {1000, 1024}};
  for (auto [requested, capacity] : cases) {
    kpHashSet set = kpCreateSet(requested);
    EXPECT_EQ(set.capacity, capacity) << requested;
    EXPECT_EQ(kpGetHashSetBytes(&set), int(capacity * 8));
    kpDestroySet(&set);
  }
}

TEST(HashSet, KeyHashPicksThePinnedHomeSlots) {
  const std::pair<uint64_t, uint32_t> homes16[] = {
      {1, 12}, {2, 7}, {3, 14}, {4, 5}, {5, 5}, {0x100000002ull, 10}, {0x200000003ull, 0}};
  for (auto [key, home] : homes16) EXPECT_EQ(kpKeyHash(key) & 15, home) << key;
  EXPECT_EQ(kpKeyHash(1), 0x34C2CB2Cu);
  EXPECT_EQ(kpKeyHash(0x200000003ull) & 31, 16u);
}

TEST(HashSet, CollidingKeysProbeForwardAndShiftBackOnRemoval) {
  kpHashSet set = kpCreateSet(16);
  EXPECT_FALSE(kpAddKey(&set, 4));
  EXPECT_FALSE(kpAddKey(&set, 5));
  EXPECT_EQ(Slots(set), Expect16({{5, 4}, {6, 5}}));
  EXPECT_TRUE(kpRemoveKey(&set, 4));
  EXPECT_EQ(Slots(set), Expect16({{5, 5}}));
  EXPECT_FALSE(kpRemoveKey(&set, 4));
  for (uint64_t key : {1, 2, 3}) EXPECT_FALSE(kpAddKey(&set, key));
  EXPECT_EQ(Slots(set), Expect16({{5, 5}, {7, 2}, {12, 1}, {14, 3}}));
  EXPECT_EQ(set.count, 4u);
  kpDestroySet(&set);
}

TEST(HashSet, RemovalShiftsAcrossTheEndOfTheSlotArray) {
  // Homes at 16 slots: 29 and 33 -> 15, 30 -> 0, 28 -> 2.
  struct Case {
    std::vector<uint64_t> added;
    uint64_t removed;
    std::vector<uint64_t> slots;
  } cases[] = {
      // 33 wraps back to its home, 30 follows into slot 0, 28 sits at home and stays.
      {{29, 33, 30, 28}, 29, Expect16({{15, 33}, {0, 30}, {2, 28}})},
      // 30 already sits at its home past the end: it must not move back to 15.
      {{29, 30}, 29, Expect16({{0, 30}})},
  };
  for (const Case& c : cases) {
    kpHashSet set = kpCreateSet(16);
    for (uint64_t key : c.added) kpAddKey(&set, key);
    EXPECT_TRUE(kpRemoveKey(&set, c.removed));
    EXPECT_EQ(Slots(set), c.slots) << c.added.size();
    EXPECT_TRUE(KeysReachable(set));
    kpDestroySet(&set);
  }
}

TEST(HashSet, GrowsOnTheNinthNewKeyReinsertingInSlotOrder) {
  kpHashSet set = kpCreateSet(16);
  // 29 and 109 share home 15 at 16 slots (109 wraps to slot 0) and home 31 at 32.
  const uint64_t keys[] = {29, 109, 1, 2, 3, 6, 11, 17};
  for (uint64_t key : keys) EXPECT_FALSE(kpAddKey(&set, key));
  ASSERT_EQ(set.count, 8u);
  // A present key never triggers growth, even at the threshold.
  EXPECT_TRUE(kpAddKey(&set, 29));
  EXPECT_EQ(set.capacity, 16u);
  EXPECT_EQ(set.count, 8u);

  EXPECT_FALSE(kpAddKey(&set, 20));
  EXPECT_EQ(set.capacity, 32u);
  EXPECT_EQ(set.count, 9u);
  // 109 came first in old slot order, so it takes slot 31 and 29 wraps to 0.
  EXPECT_EQ(set.keys[31], 109u);
  EXPECT_EQ(set.keys[0], 29u);
  for (uint64_t key : keys) EXPECT_TRUE(kpContainsKey(&set, key)) << key;
  EXPECT_TRUE(kpContainsHashedKey(&set, 20, kpKeyHash(20)));
  EXPECT_TRUE(KeysReachable(set));

  kpClearSet(&set);
  EXPECT_EQ(set.count, 0u);
  EXPECT_EQ(set.capacity, 32u);
  EXPECT_EQ(Slots(set), std::vector<uint64_t>(32, 0));
  kpDestroySet(&set);
}

void AddAndRemoveAtRandom(const std::vector<uint64_t>& pool, uint32_t seed, int steps) {
  kpHashSet set = kpCreateSet(0);
  std::set<uint64_t> model;
  std::mt19937 rng(seed);
  for (int step = 0; step < steps; ++step) {
    uint64_t key = pool[rng() % pool.size()];
    if (rng() % 2 == 0) {
      ASSERT_EQ(kpRemoveKey(&set, key), model.erase(key) == 1) << step;
    } else {
      ASSERT_EQ(kpAddKey(&set, key), !model.insert(key).second) << step;
    }
    if (set.capacity <= 64 || step % 97 == 0) {
      ASSERT_TRUE(KeysReachable(set)) << step;
    }
  }
  for (uint64_t key : pool) EXPECT_EQ(kpContainsKey(&set, key), model.count(key) == 1) << key;
  EXPECT_EQ(set.count, model.size());
  EXPECT_LE(2 * set.count, set.capacity);
  kpDestroySet(&set);
}

TEST(HashSet, RandomAddsAndRemovesKeepEveryKeyReachable) {
  int64_t before = kpGetByteCount();
  // Eight keys whose homes crowd the end of 16 slots (14, 14, 15, 15, 0, 0, 1,
  // 2): the set never grows, and nearly every removal shifts across the end.
  AddAndRemoveAtRandom({3, 26, 29, 33, 30, 79, 45, 28}, 1, 20000);
  // Many keys take the set through several doublings.
  std::vector<uint64_t> many;
  for (uint64_t key = 1; key <= 300; ++key) many.push_back(key);
  AddAndRemoveAtRandom(many, 2, 20000);
  EXPECT_EQ(kpGetByteCount(), before);
}

}  // namespace
